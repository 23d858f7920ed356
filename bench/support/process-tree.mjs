// The process tree of a program from /proc, for the benchmarks that measure
// memory: every process below a root, its role (host, web, network, or a
// Chromium process type), its RSS and PSS (smaps_rollup), CPU time, wake-ups
// and open descriptors; and JavaScriptCore's GC log read from the host's output.

import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

export function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(rest[1]), cpuS: (Number(rest[11]) + Number(rest[12])) / CLK_TCK };
  } catch {
    return null;
  }
}

/**
 * Wake-ups of a process so far, by thread: the voluntary context switches of
 * each (each is a sleep that something ended: a timer, a message, I/O).
 */
export function wakeups(pid) {
  const byThread = {};
  try {
    for (const tid of readdirSync(`/proc/${pid}/task`)) {
      try {
        const m = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8').match(/^voluntary_ctxt_switches:\s+(\d+)/m);
        if (m) byThread[tid] = Number(m[1]);
      } catch {
        // the thread ended
      }
    }
  } catch {
    // gone
  }
  return byThread;
}

/** Wake-ups between two readings of `wakeups` (threads that ended in between are not counted). */
export function wakeupsBetween(a, b) {
  let n = 0;
  for (const [tid, count] of Object.entries(b ?? {})) n += count - (a?.[tid] ?? 0);
  return n;
}

/** `root` and every process below it. */
export function descendants(root) {
  const children = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const st = readStat(Number(name));
    if (!st) continue;
    if (!children.has(st.ppid)) children.set(st.ppid, []);
    children.get(st.ppid).push(Number(name));
  }
  const out = [];
  const queue = [root];
  while (queue.length) {
    const pid = queue.shift();
    out.push(pid);
    queue.push(...(children.get(pid) ?? []));
  }
  return out;
}

export function roleOf(pid) {
  let comm;
  let cmdline;
  try {
    comm = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
    cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split(/[\0 ]/);
  } catch {
    return 'gone';
  }
  if (comm.startsWith('WebKitWebProces')) return 'web';
  if (comm.startsWith('WebKitNetworkPr')) return 'network';
  if (comm.startsWith('WebKitGPUProces')) return 'gpu';
  if (comm.startsWith('vexlorin')) return 'host';
  const type = cmdline.find((a) => a.startsWith('--type='))?.slice(7);
  if (!type) return comm === 'chromium' ? 'browser' : comm;
  if (type === 'utility') {
    const sub = cmdline.find((a) => a.startsWith('--utility-sub-type='))?.slice(19) ?? '';
    return sub.includes('network') ? 'network' : `utility ${sub.split('.').pop()}`;
  }
  return type === 'gpu-process' ? 'gpu' : type;
}

export function rollup(pid) {
  try {
    const fields = {};
    for (const line of readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8').split('\n')) {
      const m = line.match(/^(\w+):\s+(\d+) kB/);
      if (m) fields[m[1]] = Number(m[2]) * 1024;
    }
    return fields;
  } catch {
    return null;
  }
}

export function fdCount(pid) {
  try {
    return readdirSync(`/proc/${pid}/fd`).length;
  } catch {
    return 0;
  }
}

/** One sample of every process of a tree: memory, CPU seconds, descriptors, by process. */
export function sampleTree(pids) {
  const procs = [];
  for (const pid of pids) {
    const r = rollup(pid);
    const st = readStat(pid);
    if (!r || !st) continue;
    procs.push({
      pid,
      role: roleOf(pid),
      rss: r.Rss ?? 0,
      pss: r.Pss ?? 0,
      pssAnon: r.Pss_Anon ?? 0,
      pssFile: r.Pss_File ?? 0,
      pssShmem: r.Pss_Shmem ?? 0,
      cpuS: st.cpuS,
      wakeups: wakeups(pid),
      fds: fdCount(pid),
    });
  }
  const sum = (k) => procs.reduce((s, p) => s + p[k], 0);
  return {
    at: Date.now(),
    procs,
    rss: sum('rss'),
    pss: sum('pss'),
    pssAnon: sum('pssAnon'),
    pssFile: sum('pssFile'),
    cpuS: sum('cpuS'),
    fds: sum('fds'),
  };
}

/** Lines of a process's output, as they come. */
export function onLines(proc, fn) {
  for (const stream of [proc.stdout, proc.stderr]) {
    let buf = '';
    stream.on('data', (d) => {
      buf += d.toString();
      let i;
      while ((i = buf.indexOf('\n')) >= 0) {
        fn(buf.slice(0, i));
        buf = buf.slice(i + 1);
      }
    });
  }
}

/**
 * The JavaScript heap after the last full collection, per VM, from
 * JavaScriptCore's GC log: "[GC<vm>: ... => FullCollection ... => 12747kb, p=".
 */
export function gcLog() {
  const scope = new Map();
  const lastFull = new Map();
  let fullCollections = 0;
  let edenCollections = 0;
  let cycleMs = 0;
  return {
    line(line) {
      const cycle = line.match(/cycle ([\d.]+)ms END/)?.[1];
      if (cycle) cycleMs += Number(cycle);
      const vm = line.match(/\[GC<(0x[0-9a-f]+)>/)?.[1];
      if (!vm) return;
      const s = line.match(/=> (Full|Eden)Collection/)?.[1];
      if (s) scope.set(vm, s);
      const size = line.match(/=> (\d+)kb, p=/)?.[1];
      if (size && scope.get(vm) === 'Full') {
        lastFull.set(vm, Number(size) * 1024);
        fullCollections++;
      } else if (size && scope.get(vm) === 'Eden') edenCollections++;
    },
    /** The largest VM's heap (the page's; workers have their own). */
    heap: () => (lastFull.size ? Math.max(...lastFull.values()) : null),
    fullCollections: () => fullCollections,
    edenCollections: () => edenCollections,
    /** Time spent in collections so far, all VMs of the tree. */
    cycleMs: () => cycleMs,
  };
}
