import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import type { Category } from './types';

const seam = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => seam.client,
}));

const { useCategoryStore, CATEGORIES_EVENT_TYPE } = await import('./category-store');

const SPACE = '!space:hs.test';
const cat = (id: string, channelIds: string[] = []): Category => ({ id, name: id, channelIds });
const A = [cat('cat_a')];
const B = [cat('cat_b')];
const C = [cat('cat_c')];

// A client whose state sends stay open until the test settles them; the
// space's categories event it holds is `held.eventId`.
const held = { eventId: null as string | null };
function fakeClient() {
  const sends: { args: unknown[]; resolve(): void; reject(e: Error): void }[] = [];
  const client = {
    getRoom: () => ({ currentState: { getStateEvents: () => (held.eventId ? { getId: () => held.eventId } : null) } }),
    sendStateEvent: vi.fn((...args: unknown[]) => {
      return new Promise<{ event_id: string }>((resolve, reject) => {
        sends.push({ args, resolve: () => resolve({ event_id: '$x' }), reject });
      });
    }),
  };
  return { client: client as unknown as MatrixClient, sends };
}

const store = () => useCategoryStore.getState();
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  store().resetState();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  seam.client = null;
  held.eventId = null;
  vi.restoreAllMocks();
});

test('without a client a save changes the store and sends nothing', async () => {
  await store().saveCategories(SPACE, A, ['__text', 'cat_a', '__voice']);
  expect(store().getCategories(SPACE)).toEqual(A);
  expect(store().getSectionOrder(SPACE)).toEqual(['__text', 'cat_a', '__voice']);
});

test('a save sends both fields with the empty state key, defaulting the order to the stored one', async () => {
  const { client, sends } = fakeClient();
  seam.client = client;
  store().setSectionOrder(SPACE, ['__voice', '__text']);
  const saving = store().saveCategories(SPACE, A);
  sends[0].resolve();
  await saving;
  expect(sends[0].args).toEqual([SPACE, CATEGORIES_EVENT_TYPE, { categories: A, sectionOrder: ['__voice', '__text'] }, '']);
});

test('a failed save for a space that had no entry removes the entries again', async () => {
  const { client, sends } = fakeClient();
  seam.client = client;
  const saving = store().saveCategories(SPACE, A, ['cat_a']);
  expect(store().categoriesBySpace[SPACE]).toEqual(A);
  sends[0].reject(new Error('M_FORBIDDEN'));
  await saving;
  expect(SPACE in store().categoriesBySpace).toBe(false);
  expect(SPACE in store().sectionOrderBySpace).toBe(false);
  expect(console.error).toHaveBeenCalledWith('Failed to save categories:', expect.any(Error));
});

// Two saves in a row (A → B → C); each step settles one of them.
describe.each<[string, [number, 'ok' | 'fail'][], Category[]]>([
  [
    'first fails after the second succeeded',
    [
      [1, 'ok'],
      [0, 'fail'],
    ],
    C,
  ],
  [
    'first fails while the second is pending, then the second succeeds',
    [
      [0, 'fail'],
      [1, 'ok'],
    ],
    C,
  ],
  [
    'first succeeds, second fails',
    [
      [0, 'ok'],
      [1, 'fail'],
    ],
    B,
  ],
  [
    'second fails first, then the first succeeds',
    [
      [1, 'fail'],
      [0, 'ok'],
    ],
    B,
  ],
  [
    'both fail, in order',
    [
      [0, 'fail'],
      [1, 'fail'],
    ],
    A,
  ],
  [
    'both fail, latest first',
    [
      [1, 'fail'],
      [0, 'fail'],
    ],
    A,
  ],
])('rollback never undoes a later successful save: %s', (_name, steps, expected) => {
  test('ends with the right categories', async () => {
    const { client, sends } = fakeClient();
    store().setCategories(SPACE, A);
    seam.client = client;
    const saves = [store().saveCategories(SPACE, B), store().saveCategories(SPACE, C)];
    for (const [i, outcome] of steps) {
      if (outcome === 'ok') sends[i].resolve();
      else sends[i].reject(new Error('refused'));
      await flush();
    }
    await Promise.all(saves);
    expect(store().getCategories(SPACE)).toEqual(expected);
  });
});

test('a failed save goes back to what sync delivered meanwhile', async () => {
  const { client, sends } = fakeClient();
  store().setCategories(SPACE, A);
  seam.client = client;
  const saving = store().saveCategories(SPACE, B);
  store().setCategories(SPACE, C); // someone else's change arrives
  sends[0].reject(new Error('refused'));
  await saving;
  expect(store().getCategories(SPACE)).toEqual(C);
});

test('a failed section-order save restores the order only and sends the current categories', async () => {
  const { client, sends } = fakeClient();
  store().setCategories(SPACE, A);
  store().setSectionOrder(SPACE, ['__text', 'cat_a', '__voice']);
  seam.client = client;
  const saving = store().saveSectionOrder(SPACE, ['cat_a', '__text', '__voice']);
  expect(sends[0].args[2]).toEqual({ categories: A, sectionOrder: ['cat_a', '__text', '__voice'] });
  sends[0].reject(new Error('refused'));
  await saving;
  expect(store().getSectionOrder(SPACE)).toEqual(['__text', 'cat_a', '__voice']);
  expect(store().getCategories(SPACE)).toEqual(A);
  expect(console.error).toHaveBeenCalledWith('Failed to save section order:', expect.any(Error));
});

test('sync input is validated, and an unchanged value does not notify', () => {
  store().setCategories(SPACE, [
    { id: 'cat_x', name: 5, channelIds: [] },
    { id: 'cat_y', name: 'Y', channelIds: ['!a', 7] },
  ]);
  expect(store().getCategories(SPACE)).toEqual([cat('cat_y', ['!a'])].map((c) => ({ ...c, name: 'Y' })));
  store().setCategories(SPACE, 'not a list');
  expect(store().getCategories(SPACE)).toHaveLength(1);
  let calls = 0;
  const off = useCategoryStore.subscribe(() => calls++);
  store().setCategories(SPACE, [{ id: 'cat_y', name: 'Y', channelIds: ['!a'] }]);
  off();
  expect(calls).toBe(0);
  expect(store().getCategories('!other')).toBe(store().getCategories('!another'));
});

test('a saved section stays shown while sync still delivers the event it was saved over, until the saved event or a later one arrives', async () => {
  const { client, sends } = fakeClient();
  seam.client = client;
  const pass = (categories: Category[], eventId: string) => store().applySpaceSections([{ spaceId: SPACE, eventId, categories, sectionOrder: null }]);
  pass(A, '$1');
  held.eventId = '$1';
  const saving = store().saveCategories(SPACE, B);
  pass(A, '$1');
  expect(store().getCategories(SPACE)).toEqual(B);
  sends[0].resolve();
  await saving;
  // Taken by the homeserver, not yet back through sync: a pass for another reason keeps it.
  pass(A, '$1');
  store().setCategories(SPACE, A, '$1');
  expect(store().getCategories(SPACE)).toEqual(B);
  pass(B, '$2');
  expect(store().getCategories(SPACE)).toEqual(B);
  // From then on sync rules again.
  pass(C, '$3');
  expect(store().getCategories(SPACE)).toEqual(C);
});

test('categories a caller sent itself stay shown until their event arrives', () => {
  store().applySpaceSections([{ spaceId: SPACE, eventId: '$1', categories: A, sectionOrder: null }]);
  store().showSentCategories(SPACE, B, '$1');
  store().applySpaceSections([{ spaceId: SPACE, eventId: '$1', categories: A, sectionOrder: null }]);
  expect(store().getCategories(SPACE)).toEqual(B);
  store().setCategories(SPACE, C, '$2');
  expect(store().getCategories(SPACE)).toEqual(C);
});
