// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';

const host = vi.hoisted(() => ({ listener: null as ((e: { event: string; payload: unknown }) => void) | null }));
vi.mock('@/shell/host/host-bridge', () => ({
  listenHost: (_event: string, cb: (e: { event: string; payload: unknown }) => void) => {
    host.listener = cb;
    return () => (host.listener = null);
  },
}));

import { listenForDroppedFiles } from './dropped-files';

afterEach(() => vi.restoreAllMocks());

function setup() {
  const zone = document.createElement('div');
  const inside = zone.appendChild(document.createElement('span'));
  const outside = document.createElement('p');
  document.body.append(zone, outside);
  document.elementFromPoint = (x: number) => (x < 100 ? inside : outside);
  const fetched: string[] = [];
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (url) => {
    fetched.push(String(url));
    return String(url).endsWith('/gone') ? new Response('not found', { status: 404 }) : new Response(`bytes of ${String(url)}`);
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const added: File[][] = [];
  const stop = listenForDroppedFiles(
    () => zone,
    (files) => added.push(files),
  );
  const drop = (payload: unknown) => host.listener!({ event: 'file-drop', payload });
  return { added, fetched, stop, drop };
}

const file = (name: string, url = `/__dropped/${name}`) => ({ url, name, type: 'text/plain', size: 3 });
const settle = () => new Promise((r) => setTimeout(r, 0));

test('files dropped on the composer are read from the host and added with their names and types; an unreadable one is left out', async () => {
  const { added, drop } = setup();
  drop({ x: 10, y: 10, files: [file('a.txt'), file('b.txt', '/__dropped/gone'), file('c.txt')] });
  await vi.waitFor(() => expect(added).toHaveLength(1));
  expect(added[0].map((f) => [f.name, f.type])).toEqual([
    ['a.txt', 'text/plain'],
    ['c.txt', 'text/plain'],
  ]);
  // (The bytes themselves are checked end to end by the host test.)
});

test.each([
  { what: 'a drop outside the composer', payload: { x: 500, y: 10, files: [file('a.txt')] } },
  { what: 'no payload', payload: null },
  { what: 'a position that is not a number', payload: { x: 'left', y: 10, files: [file('a.txt')] } },
  { what: 'an address off the dropped files', payload: { x: 10, y: 10, files: [file('a.txt', 'https://example.org/a')] } },
  { what: 'files that are not a list', payload: { x: 10, y: 10, files: 'a.txt' } },
])('$what reads and adds nothing', async ({ payload }) => {
  const { added, fetched, drop } = setup();
  drop(payload);
  await settle();
  expect(fetched).toEqual([]);
  expect(added).toEqual([]);
});
