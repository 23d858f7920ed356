// The time shown on messages: the time today, "Yesterday at" and the time,
// else the date.

function sameDay(a: Date, b: Date): boolean {
  return a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();
}

export function formatTimestamp(ms: number, locale: string | undefined, now: number = Date.now()): string {
  const at = new Date(ms);
  const today = new Date(now);
  const time = () => at.toLocaleTimeString(locale, { hour: '2-digit', minute: '2-digit' });
  if (sameDay(at, today)) return time();
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(at, yesterday)) return `Yesterday at ${time()}`;
  return at.toLocaleDateString(locale, { month: '2-digit', day: '2-digit', year: 'numeric' });
}
