// The two-tone notification beep, scheduled on a Web Audio context.

/** The parts of a Web Audio context the beep uses. */
export interface BeepContext {
  readonly currentTime: number;
  readonly state: string;
  readonly destination: unknown;
  createOscillator(): BeepOscillator;
  createGain(): BeepGain;
  close(): Promise<void>;
}
export interface BeepParam {
  setValueAtTime(value: number, time: number): unknown;
  exponentialRampToValueAtTime(value: number, time: number): unknown;
}
export interface BeepOscillator {
  type: string;
  frequency: BeepParam;
  connect(node: unknown): unknown;
  start(when: number): void;
  stop(when: number): void;
  onended: (() => void) | null;
}
export interface BeepGain {
  gain: BeepParam;
  connect(node: unknown): unknown;
}

export const BEEP_HIGH_HZ = 800;
export const BEEP_LOW_HZ = 600;
export const BEEP_STEP_S = 0.1;
export const BEEP_LENGTH_S = 0.35;
export const BEEP_PEAK = 0.3;
export const BEEP_FLOOR = 0.001;

function closeQuietly(ctx: BeepContext): void {
  if (ctx.state === 'closed') return;
  // Clean-up after the beep.
  ctx.close().catch(() => {});
}

/**
 * Plays 800 Hz then, from 0.1 s, 600 Hz; the level starts at volume × 0.3 and
 * falls exponentially to 0.001 at 0.35 s, when the tone stops and the context
 * is closed. A failure before the tone starts closes the context.
 */
export function playBeep(makeContext: () => BeepContext, volume: number): void {
  let ctx: BeepContext | null = null;
  try {
    ctx = makeContext();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = 'sine';
    osc.connect(gain);
    gain.connect(ctx.destination);
    const t0 = ctx.currentTime;
    osc.frequency.setValueAtTime(BEEP_HIGH_HZ, t0);
    osc.frequency.setValueAtTime(BEEP_LOW_HZ, t0 + BEEP_STEP_S);
    gain.gain.setValueAtTime(volume * BEEP_PEAK, t0);
    gain.gain.exponentialRampToValueAtTime(BEEP_FLOOR, t0 + BEEP_LENGTH_S);
    const started = ctx;
    osc.onended = () => closeQuietly(started);
    osc.start(t0);
    ctx = null; // started: the context now closes when the tone ends
    osc.stop(t0 + BEEP_LENGTH_S);
  } catch {
    if (ctx) closeQuietly(ctx);
  }
}
