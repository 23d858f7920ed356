// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import type { TFunction } from 'i18next';
import type { ReactionSummary } from '../types';

const members: Record<string, string> = { '@bob:hs': 'Bob', '@eve:hs': '\u202Eevil name' };
const fakeClient = {
  getRoom: () => ({ getMember: (id: string) => (members[id] ? { name: members[id] } : null) }),
};
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  useMatrixClient: () => fakeClient,
}));

import { ReactionBar } from './reaction-bar';
import { REACTION_KEYS_SHOWN } from '../logic/reactions';

afterEach(cleanup);

const t = ((key: string, values?: { n?: number }) => (values?.n !== undefined ? `${key}:${values.n}` : key)) as unknown as TFunction;
const bar = (reactions: ReactionSummary[]) => render(<ReactionBar reactions={reactions} eventId="$e" roomId="!r:hs" me="@me:hs" t={t} />);
const keysOf = (root: Element | null) => Array.from(root?.querySelectorAll('[data-reaction-chip] bdi') ?? []).map((c) => c.textContent);

test('500 keys: the most used draw, a "+N" chip opens the rest with the focus in it, Escape closes it back to the chip', () => {
  // Counts rise with the index, so the last keys are the most used.
  const reactions = Array.from({ length: 500 }, (_, i) => ({ key: `k${i}`, count: 1 + Math.floor(i / 10), userIds: [] }));
  const { container } = bar(reactions);
  const row = container.querySelector('[data-reactions]')!;
  const drawn = keysOf(row);
  // The most used first; among equal counts, the order they came in.
  expect(drawn).toEqual([...Array.from({ length: 10 }, (_, i) => `k${490 + i}`), 'k480', 'k481']);

  const more = container.querySelector<HTMLButtonElement>('[data-more-reactions]')!;
  expect(more.textContent).toBe(`+${500 - REACTION_KEYS_SHOWN}`);
  expect(more.getAttribute('aria-label')).toBe(`chat.moreReactions:${500 - REACTION_KEYS_SHOWN}`);
  expect(more.getAttribute('aria-expanded')).toBe('false');
  fireEvent.click(more);
  const rest = container.querySelector('[data-reaction-rest]')!;
  expect(more.getAttribute('aria-expanded')).toBe('true');
  expect(keysOf(rest)).toHaveLength(500 - REACTION_KEYS_SHOWN);
  expect(new Set([...drawn, ...keysOf(rest)]).size).toBe(500);
  expect(document.activeElement).toBe(rest.querySelector('[data-reaction-chip]'));

  fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
  expect(container.querySelector('[data-reaction-rest]')).toBeNull();
  expect(document.activeElement).toBe(more);
});

test('a few keys draw without a "+N" chip; a key of thousands of characters is cut', () => {
  const { container } = bar([
    { key: '👍', count: 1, userIds: ['@bob:hs'] },
    { key: 'x'.repeat(5_000), count: 2, userIds: [] },
  ]);
  expect(container.querySelectorAll('[data-reaction-chip]')).toHaveLength(2);
  expect(container.querySelector('[data-more-reactions]')).toBeNull();
  // A key of thousands of characters is cut before it is drawn.
  expect(container.querySelectorAll('[data-reaction-chip]')[1].textContent!.length).toBeLessThan(80);
});

test('a tooltip names the reacting members by display name where known, isolated, and by id otherwise', () => {
  const { container } = bar([{ key: '👍', count: 4, userIds: ['@bob:hs', '@eve:hs', '@stranger:hs', '@dan:hs'] }]);
  const chip = container.querySelector('[data-reaction-chip]')!;
  fireEvent.pointerEnter(chip);
  expect(chip.getAttribute('title')).toBe('\u2068Bob\u2069, \u2068\u202Eevil name\u2069, @stranger:hs +1 more');
});
