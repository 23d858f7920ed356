import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { enterStartsDm, fullUserId, offeredUsers, toUserResults, UserSearch, type SearchView, type UserResult } from './user-search';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const user = (id: string): UserResult => ({ userId: id, displayName: null, avatarUrl: null, avatarMxc: null });

function setup() {
  const calls: { term: string; answer: ReturnType<typeof deferred<UserResult[]>> }[] = [];
  const views: SearchView[] = [];
  const errors: unknown[] = [];
  const search = new UserSearch({
    search: (term) => {
      const answer = deferred<UserResult[]>();
      calls.push({ term, answer });
      return answer.promise;
    },
    show: (v) => views.push(v),
    onError: (e) => errors.push(e),
  });
  return { search, calls, views, errors, last: () => views[views.length - 1] };
}

test('fast typing sends one request, for the query that stayed for 300 ms', async () => {
  const { search, calls } = setup();
  for (const q of ['a', 'al', 'ali', ' alic ']) {
    search.setQuery(q);
    await vi.advanceTimersByTimeAsync(299);
  }
  expect(calls).toEqual([]);
  await vi.advanceTimersByTimeAsync(1);
  expect(calls.map((c) => c.term)).toEqual(['alic']);
});

test('an older answer that arrives late never replaces a newer list', async () => {
  const { search, calls, last } = setup();
  search.setQuery('al');
  await vi.advanceTimersByTimeAsync(300);
  search.setQuery('bob');
  await vi.advanceTimersByTimeAsync(300);
  calls[1].answer.resolve([user('@bob:x')]);
  await vi.advanceTimersByTimeAsync(0);
  expect(last()).toEqual({ results: [user('@bob:x')], searching: false });
  calls[0].answer.resolve([user('@al:x')]);
  await vi.advanceTimersByTimeAsync(0);
  expect(last()).toEqual({ results: [user('@bob:x')], searching: false });
});

test('clearing the query empties the list and the searching flag at once; a late failure is dropped', async () => {
  const { search, calls, last, errors } = setup();
  search.setQuery('al');
  await vi.advanceTimersByTimeAsync(300);
  expect(last().searching).toBe(true);
  search.setQuery('  ');
  expect(last()).toEqual({ results: [], searching: false });
  calls[0].answer.reject(new Error('late'));
  await vi.advanceTimersByTimeAsync(0);
  expect(errors).toEqual([]);
  expect(last()).toEqual({ results: [], searching: false });
});

test('a failure empties the list; an answer after dispose is dropped', async () => {
  const { search, calls, last, errors, views } = setup();
  search.setQuery('x');
  await vi.advanceTimersByTimeAsync(300);
  calls[0].answer.reject(new Error('down'));
  await vi.advanceTimersByTimeAsync(0);
  expect(errors).toHaveLength(1);
  expect(last()).toEqual({ results: [], searching: false });
  search.setQuery('y');
  await vi.advanceTimersByTimeAsync(300);
  search.dispose();
  const shown = views.length;
  calls[1].answer.resolve([user('@y:x')]);
  await vi.advanceTimersByTimeAsync(0);
  expect(views).toHaveLength(shown);
});

test('directory answers from the server: entries without a string user id are skipped', () => {
  const answer = {
    results: [
      { user_id: '@a:x', display_name: 'A', avatar_url: 'mxc://x/a' },
      { display_name: 'no id' },
      { user_id: 42 },
      null,
      'text',
      { user_id: '@b:x', display_name: { html: '<b>' }, avatar_url: 7 },
    ],
  };
  expect(toUserResults(answer, (m) => `thumb:${m}`)).toEqual([
    { userId: '@a:x', displayName: 'A', avatarUrl: 'thumb:mxc://x/a', avatarMxc: 'mxc://x/a' },
    { userId: '@b:x', displayName: null, avatarUrl: null, avatarMxc: null },
  ]);
  expect(toUserResults({ results: 'nope' }, () => null)).toEqual([]);
  expect(toUserResults(null, () => null)).toEqual([]);
});

test.each([
  ['@bob:localhost', '@bob:localhost'],
  ['  @bob:localhost ', '@bob:localhost'],
  ['bob', null],
  ['bob:localhost', null],
  ['@bob', null],
  ['', null],
])('Enter on %j starts a direct message with %j', (query, id) => {
  expect(enterStartsDm(query)).toBe(id);
});

test.each([
  ['@bob:example.org', '@bob:example.org'],
  ['  @bob:example.org  ', '@bob:example.org'],
  ['@bob:localhost:8448', '@bob:localhost:8448'],
  ['@bob:127.0.0.1', '@bob:127.0.0.1'],
  ['@bob:[::1]:8448', '@bob:[::1]:8448'],
  ['@Old_Style=id/x+y:hs.example', '@Old_Style=id/x+y:hs.example'],
  ['@bob', null],
  ['@:example.org', null],
  ['bob:example.org', null],
  ['@bob:', null],
  ['@bo b:example.org', null],
  ['@bob:exa mple.org', null],
  ['@bob:-bad.example', null],
  ['@bob:example.org:99999', null],
  ['@bob:example.org/path', null],
  ['@b\u202eob:example.org', null],
  [`@${'a'.repeat(250)}:x.org`, null],
])('fullUserId(%j) is %j', (query, id) => {
  expect(fullUserId(query)).toBe(id);
});

test('a typed full user id is offered first, once, with what the directory knows of it', () => {
  const known = { ...user('@bob:example.org'), displayName: 'Bob' };
  expect(offeredUsers('@bob:example.org', [])).toEqual([user('@bob:example.org')]);
  expect(offeredUsers('@bob:example.org', [user('@bobby:example.org'), known])).toEqual([known, user('@bobby:example.org')]);
  expect(offeredUsers('bob', [user('@bob:example.org')])).toEqual([user('@bob:example.org')]);
  expect(offeredUsers('@bob', [])).toEqual([]);
});
