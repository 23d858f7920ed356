import { expect, test } from 'vitest';
import type { Category, ChannelPrefs, RoomSummary } from '@/sync/types';
import { orderWithNewSection, sidebarLists, sortByStoredOrder, type HomeLists, type SpaceLists, type SidebarInput } from './sidebar-lists';
import { roomSummary } from '../../../testing/fixtures/summary';
import { useCategoryStore } from '@/sync';

const room = roomSummary;

const SPACE = '!space';
const input = (rooms: RoomSummary[], extra: Partial<SidebarInput> = {}): SidebarInput => ({
  rooms,
  spaceId: null,
  prefs: {},
  categories: [],
  storedSectionOrder: [],
  textOrder: [],
  voiceOrder: [],
  locale: 'en',
  ...extra,
});
const ids = (rooms: RoomSummary[]) => rooms.map((r) => r.roomId);
const home = (i: SidebarInput) => sidebarLists(i) as HomeLists;
const space = (i: SidebarInput) => sidebarLists(i) as SpaceLists;
const inSpace = (roomId: string, extra: Partial<RoomSummary> = {}) => room(roomId, { parentSpaceId: SPACE, ...extra });
const fav: Record<string, ChannelPrefs> = { '!fav': { isFavorite: true, isMuted: false, notificationLevel: 'mentions' } };

test('Home: DMs newest first (ties in list order), then the other rooms outside spaces; invites of any kind, spaces included', () => {
  const lists = home(
    input([
      room('!old-dm', { isDm: true, lastMessageTs: 10 }),
      room('!chan'),
      room('!tie-a', { isDm: true, lastMessageTs: 50 }),
      room('!new-dm', { isDm: true, lastMessageTs: 90 }),
      room('!tie-b', { isDm: true, lastMessageTs: 50 }),
      inSpace('!child'),
      room(SPACE, { isSpace: true }),
      room('!inv-space', { isSpace: true, membership: 'invite' }),
      room('!inv', { membership: 'invite' }),
      room('!left', { membership: 'leave' }),
      room('!hidden-rule', { minPowerLevelToView: 50 }),
    ]),
  );
  expect(ids(lists.dms)).toEqual(['!new-dm', '!tie-a', '!tie-b', '!old-dm']);
  expect(ids(lists.channels)).toEqual(['!chan', '!hidden-rule']);
  expect(ids(lists.invites)).toEqual(['!inv-space', '!inv']);
});

test.each([
  ['hidden below the needed level', 25, false],
  ['shown at the needed level', 50, true],
])('a channel needing level 50 is %s', (_name, level, shown) => {
  const lists = space(
    input([room(SPACE, { isSpace: true }), inSpace('!staff', { minPowerLevelToView: 50, myPowerLevel: level })], { spaceId: SPACE }),
  );
  expect(lists.visibleCount).toBe(shown ? 1 : 0);
});

test('space: favourites only under favourites; built-in sections in list order; custom sections in their own order without favourites or unknown rooms', () => {
  const categories: Category[] = [{ id: 'cat_games', name: 'Games', channelIds: ['!chess', '!fav', '!elsewhere', '!go', '!chess'] }];
  const lists = space(
    input(
      [
        room(SPACE, { isSpace: true, myPowerLevel: 0 }),
        inSpace('!zeta'),
        inSpace('!go'),
        inSpace('!fav'),
        inSpace('!alpha'),
        inSpace('!lounge', { channelType: 'voice' }),
        inSpace('!chess'),
      ],
      { spaceId: SPACE, prefs: fav, categories },
    ),
  );
  expect(ids(lists.favorites)).toEqual(['!fav']);
  expect(lists.sections.map((s) => [s.id, ids(s.rooms)])).toEqual([
    ['__text', ['!zeta', '!alpha']],
    ['cat_games', ['!chess', '!go']],
    ['__voice', ['!lounge']],
  ]);
});

test('sections: a non-manager sees none empty, a manager sees every one; a stored order places them and unknown ids are dropped', () => {
  const categories: Category[] = [
    { id: 'cat_a', name: 'A', channelIds: [] },
    { id: 'cat_b', name: 'B', channelIds: ['!x'] },
  ];
  const make = (level: number) =>
    space(
      input([room(SPACE, { isSpace: true, myPowerLevel: level }), inSpace('!x')], {
        spaceId: SPACE,
        categories,
        storedSectionOrder: ['__voice', 'cat_b', 'cat_gone', '__text'],
      }),
    );
  expect(make(0).sections.map((s) => s.id)).toEqual(['cat_b']);
  expect(make(0).manager).toBe(false);
  const manager = make(25);
  expect(manager.manager).toBe(true);
  expect(manager.sections.map((s) => s.id)).toEqual(['cat_a', '__voice', 'cat_b', '__text']);
});

test('a stored order sorts a built-in section; rooms it lacks come after, by name', () => {
  const lists = space(
    input(
      [
        room(SPACE, { isSpace: true }),
        inSpace('!c', { name: 'c' }),
        inSpace('!b', { name: 'b' }),
        inSpace('!a', { name: 'a' }),
        inSpace('!new2', { name: 'z' }),
        inSpace('!new1', { name: 'y' }),
      ],
      {
        spaceId: SPACE,
        textOrder: ['!b', '!c', '!a'],
      },
    ),
  );
  expect(ids(lists.sections[0].rooms)).toEqual(['!b', '!c', '!a', '!new1', '!new2']);
  expect(ids(sortByStoredOrder([room('!2', { name: 'beta' }), room('!1', { name: 'alpha' })], []))).toEqual(['!1', '!2']);
});

test('a new section goes just before the voice section, or last without one', () => {
  expect(orderWithNewSection(['__text', 'cat_a', '__voice'], 'cat_new')).toEqual(['__text', 'cat_a', 'cat_new', '__voice']);
  expect(orderWithNewSection(['__text'], 'cat_new')).toEqual(['__text', 'cat_new']);
});

test('hostile sections: a room claimed by many sections shows once, in the first section of the order', () => {
  const categories: Category[] = [
    { id: 'cat_a', name: '__proto__', channelIds: ['!a', '!b'] },
    { id: 'cat_b', name: 'toString', channelIds: ['!a'] },
    { id: 'cat_1', name: 'hasOwnProperty', channelIds: ['!b', '!a', '!c'] },
  ];
  const rooms = [inSpace('!a'), inSpace('!b'), inSpace('!c'), inSpace('!d'), room(SPACE, { isSpace: true, myPowerLevel: 100 })];
  for (const order of [[], ['cat_1', 'cat_a', 'cat_b'], ['cat_b', 'cat_1']]) {
    const lists = space(input(rooms, { spaceId: SPACE, categories, storedSectionOrder: order }));
    const shown = lists.sections.flatMap((s) => ids(s.rooms));
    expect([...shown].sort()).toEqual(['!a', '!b', '!c', '!d']);
    expect(lists.sections.map((s) => s.name)).toEqual(expect.arrayContaining(['__proto__', 'toString', 'hasOwnProperty']));
    // The first section in the shown order that lists a room keeps it.
    const firstClaim = (id: string) => lists.sections.find((s) => categories.find((c) => c.id === s.id)?.channelIds.includes(id))?.id;
    for (const id of ['!a', '!b', '!c']) expect(lists.sections.find((s) => ids(s.rooms).includes(id))?.id).toBe(firstClaim(id));
  }
});

test('sections with reserved or ill-formed ids, in any case, are ignored: the room lands in the well-formed section beside them', () => {
  const store = useCategoryStore.getState();
  store.resetState();
  store.setCategories(SPACE, [
    { id: '__PROTO__', name: '__PROTO__', channelIds: ['!a'] },
    { id: 'Constructor', name: 'Constructor', channelIds: ['!a'] },
    { id: '__TEXT', name: 'text', channelIds: ['!a'] },
    { id: 'cat_ok', name: 'Games', channelIds: ['!a'] },
  ]);
  store.setSectionOrder(SPACE, ['__PROTO__', 'Constructor', '__TEXT', 'cat_ok', '__text', '__voice']);
  const rooms = [inSpace('!a'), inSpace('!b'), room(SPACE, { isSpace: true })];
  const lists = space(
    input(rooms, { spaceId: SPACE, categories: store.getCategories(SPACE), storedSectionOrder: useCategoryStore.getState().getSectionOrder(SPACE) }),
  );
  // A member who cannot manage the space sees only sections with rooms.
  expect(lists.sections.map((s) => [s.id, s.name, ids(s.rooms)])).toEqual([
    ['cat_ok', 'Games', ['!a']],
    ['__text', null, ['!b']],
  ]);
  store.resetState();
});
