import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { attempt, messageOr, notifyFailure } from '../actions/action-result';
import { NOTICE_LIMIT, NOTICE_MAX_CHARS, NOTICE_MS, notify, useNoticeStore } from './notice-store';

const texts = () => useNoticeStore.getState().notices.map((n) => n.text);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  useNoticeStore.getState().resetState();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('notice store', () => {
  test('a notice shows until its time is up or it is dismissed', () => {
    notify('first');
    vi.advanceTimersByTime(1_000);
    notify('second');
    expect(texts()).toEqual(['first', 'second']);
    useNoticeStore.getState().dismiss(useNoticeStore.getState().notices[1]!.id);
    expect(texts()).toEqual(['first']);
    vi.advanceTimersByTime(NOTICE_MS - 1_000);
    expect(texts()).toEqual([]);
  });

  test('the same text again is not repeated but shown for longer', () => {
    notify('no network');
    vi.advanceTimersByTime(NOTICE_MS - 10);
    notify('no network');
    vi.advanceTimersByTime(NOTICE_MS - 10);
    expect(texts()).toEqual(['no network']);
    vi.advanceTimersByTime(10);
    expect(texts()).toEqual([]);
  });

  test('a flood keeps only the newest few, and no timer of a dropped one is left', () => {
    for (let i = 0; i < 1_000; i++) notify(`failure ${i}`);
    expect(texts()).toEqual(Array.from({ length: NOTICE_LIMIT }, (_, i) => `failure ${1_000 - NOTICE_LIMIT + i}`));
    expect(vi.getTimerCount()).toBe(NOTICE_LIMIT);
  });

  test.each([
    ['blank text is not shown', '  \n ', []],
    ['a long server message is cut', 'x'.repeat(50_000), [`${'x'.repeat(NOTICE_MAX_CHARS - 1)}…`]],
    ['cutting keeps characters whole', '😀'.repeat(NOTICE_MAX_CHARS + 1), [`${'😀'.repeat(NOTICE_MAX_CHARS - 1)}…`]],
  ])('%s', (_, text, shown) => {
    notify(text);
    expect(texts()).toEqual(shown);
  });
});

describe('operation outcome', () => {
  test.each([
    ['the error message', new Error('M_FORBIDDEN: not allowed'), 'M_FORBIDDEN: not allowed'],
    ['the fallback for an empty message', new Error(''), 'Failed to kick user'],
    ['the fallback for a thrown non-error', 'boom', 'Failed to kick user'],
  ])('a failure shows %s, logged under its prefix', async (_, thrown, shown) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const result = await attempt({ log: 'Failed to kick:', text: messageOr(() => 'Failed to kick user') }, () => Promise.reject(thrown));
    expect(result).toEqual({ ok: false, error: shown });
    expect(log).toHaveBeenCalledWith('Failed to kick:', thrown);
  });

  test('a success carries the value and shows nothing', async () => {
    const result = notifyFailure(await attempt({ log: 'x', text: () => 'never' }, () => Promise.resolve(7)));
    expect(result).toEqual({ ok: true, value: 7 });
    expect(texts()).toEqual([]);
  });

  test('a failure handed to notifyFailure reaches the notice list', () => {
    notifyFailure({ ok: false, error: 'Failed to accept.' });
    expect(texts()).toEqual(['Failed to accept.']);
  });
});
