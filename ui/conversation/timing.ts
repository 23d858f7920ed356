// User-timing marks around the conversation's own work (rebuilding a room's
// list, drawing the timeline), for measuring it next to the library's. Off
// unless a benchmark page turns them on: marks pile up in the page's
// performance buffer until someone clears them.

let enabled = false;

export function enableTimingMarks(on = true): void {
  enabled = on;
}

export function timingMark(name: string, detail?: Record<string, unknown>): void {
  if (enabled) performance.mark(name, { detail });
}
