// User-timing marks around the conversation's own work (rebuilding a room's
// list, drawing the timeline and each row), for measuring it next to the
// library's. Off unless a benchmark turns them on (in code, or in a page it
// cannot reach into, such as the desktop program's, through the stored flag
// below): marks pile up in the page's performance buffer until someone
// clears them.

const STORED_FLAG = 'vexlorin-timing-marks';

function storedFlag(): boolean {
  try {
    return globalThis.localStorage?.getItem(STORED_FLAG) === '1';
  } catch {
    return false;
  }
}

let enabled = storedFlag();

export function enableTimingMarks(on = true): void {
  enabled = on;
}

export function timingMark(name: string, detail?: Record<string, unknown>): void {
  if (enabled) performance.mark(name, { detail });
}
