import { expect, test } from 'vitest';
import { formatTimestamp } from './timestamp';

// Local time of the test run: 10 May 2024, 00:00:30.
const now = new Date(2024, 4, 10, 0, 0, 30).getTime();
const at = (d: number, h: number, m: number, s = 0) => new Date(2024, 4, d, h, m, s).getTime();

test.each([
  ['midnight today, English', at(10, 0, 0), 'en-GB', '00:00'],
  ['midnight today, German', at(10, 0, 0), 'de', '00:00'],
  ['the last second of yesterday, English', at(9, 23, 59, 59), 'en-GB', 'Yesterday at 23:59'],
  ['yesterday, German (the words stay English)', at(9, 7, 5), 'de', 'Yesterday at 07:05'],
  ['the first second of yesterday', at(9, 0, 0), 'en-GB', 'Yesterday at 00:00'],
  ['the last second of the day before yesterday, German', at(8, 23, 59, 59), 'de', '08.05.2024'],
  ['an older date, US English', at(8, 12, 0), 'en-US', '05/08/2024'],
])('%s', (_name, ms, locale, want) => {
  expect(formatTimestamp(ms, locale, now)).toBe(want);
});
