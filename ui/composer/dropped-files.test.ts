// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';

const host = vi.hoisted(() => ({
  listener: null as ((e: { event: string; payload: unknown }) => void) | null,
  calls: [] as [string, unknown][],
}));
vi.mock('@/shell/host/host-bridge', () => ({
  isHost: () => true,
  listenHost: (_event: string, cb: (e: { event: string; payload: unknown }) => void) => {
    host.listener = cb;
    return () => (host.listener = null);
  },
  invokeHost: (command: string, args: unknown) => {
    host.calls.push([command, args]);
    return Promise.resolve({ ok: true, value: null });
  },
}));

import { listenForDroppedFiles } from './dropped-files';
import type { HostFile } from '@/shell/host/host-file';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useAlertStore } from '@/shell/stores/alert-store';

initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });

const ends: (() => void)[] = [];
afterEach(() => {
  for (const end of ends.splice(0)) end();
  useAlertStore.setState({ alerts: [] });
  vi.restoreAllMocks();
  host.calls = [];
});

const MiB = 1024 * 1024;

function setup() {
  const zone = document.createElement('div');
  const inside = zone.appendChild(document.createElement('span'));
  const outside = document.createElement('p');
  document.body.append(zone, outside);
  document.elementFromPoint = (x: number) => (x < 100 ? inside : outside);
  const fetched: string[] = [];
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (url) => {
    fetched.push(String(url));
    return new Response(`bytes of ${String(url)}`);
  });
  // What the program's alert dialog is given to show; the engine's own alert is never used.
  const alerts: string[] = [];
  ends.push(useAlertStore.subscribe((s) => alerts.splice(0, alerts.length, ...s.alerts.map((a) => a.text))));
  vi.spyOn(window, 'alert').mockImplementation((text) => {
    throw new Error(`the engine's own alert: ${String(text)}`);
  });
  const added: HostFile[][] = [];
  const stop = listenForDroppedFiles(
    () => zone,
    (files) => added.push(files),
  );
  const drop = (payload: unknown) => host.listener!({ event: 'file-drop', payload });
  return { added, fetched, alerts, stop, drop };
}

const file = (name: string, size = 3, type = 'text/plain') => ({ url: `/__dropped/${name}`, name, type, size, upload: `handle-${name}` });
const settle = () => new Promise((r) => setTimeout(r, 0));

test('files dropped on the composer go to the tray with their names, types and sizes, unread, and the host keeps them', async () => {
  const { added, fetched, alerts, drop } = setup();
  drop({ x: 10, y: 10, files: [file('a.txt'), file('big.iso', 99 * MiB, 'application/octet-stream'), file('c.png', 5, 'image/png')] });
  await settle();
  expect(added.map((files) => files.map((f) => [f.name, f.type, f.size, f.handle]))).toEqual([
    [
      ['a.txt', 'text/plain', 3, 'handle-a.txt'],
      ['big.iso', 'application/octet-stream', 99 * MiB, 'handle-big.iso'],
      ['c.png', 'image/png', 5, 'handle-c.png'],
    ],
  ]);
  expect(fetched).toEqual([]);
  expect(alerts).toEqual([]);
  expect(host.calls).toEqual([['plugin:http|keep_files', { files: ['handle-a.txt', 'handle-big.iso', 'handle-c.png'] }]]);
});

test('a held file is read once when asked for, and never when it is over the read bound', async () => {
  const { added, fetched, drop } = setup();
  drop({ x: 10, y: 10, files: [file('small.png', 5, 'image/png'), file('huge.png', 21 * MiB, 'image/png')] });
  await settle();
  const [small, huge] = added[0];
  const [first, second] = await Promise.all([small.read(), small.read()]);
  expect(await first!.text()).toBe('bytes of /__dropped/small.png');
  expect(second).toBe(first);
  expect(await huge.read()).toBeNull();
  expect(fetched).toEqual(['/__dropped/small.png']);
});

test('a file over the upload limit is refused at the drop with the limit, and the host lets go of it; the others are taken', async () => {
  const { added, fetched, alerts, drop } = setup();
  drop({ x: 10, y: 10, files: [file('huge.bin', 100 * MiB + 1), file('exact.bin', 100 * MiB)] });
  await settle();
  expect(added.map((files) => files.map((f) => f.name))).toEqual([['exact.bin']]);
  expect(alerts).toEqual(['Maximum file size exceeded. Max 100 MB: huge.bin']);
  expect(fetched).toEqual([]);
  expect(host.calls).toEqual([
    ['plugin:http|release_files', { files: ['huge.bin'].map((n) => `handle-${n}`) }],
    ['plugin:http|keep_files', { files: ['handle-exact.bin'] }],
  ]);
});

test('files the host did not take are said in one alert: how many of the drop were added, and which could not be opened', async () => {
  const { added, alerts, drop } = setup();
  const refused = [
    { name: 'folder', reason: 'unreadable' },
    ...Array.from({ length: 12 }, (_, i) => ({ name: `left${i}.txt`, reason: 'limit' })),
    ...Array.from({ length: 11 }, (_, i) => ({ name: `gone${i}`, reason: 'unreadable' })),
  ];
  drop({ x: 10, y: 10, files: [file('a.txt'), file('b.txt')], refused });
  await settle();
  expect(added.map((files) => files.length)).toEqual([2]);
  expect(alerts).toEqual([
    'Only 2 of 26 dropped files were added. Send these, then drop the rest.\n' +
      'These could not be opened as files: folder, gone0, gone1, gone2, gone3, gone4, gone5, gone6, gone7, gone8, …',
  ]);
});

test('a drop of nothing the host could open says so, in the interface language, and adds nothing', async () => {
  const { added, alerts, drop } = setup();
  drop({ x: 10, y: 10, files: [], refused: [{ name: 'pipe', reason: 'unreadable' }] });
  await i18n.changeLanguage('de');
  try {
    drop({ x: 10, y: 10, files: [file('big.bin', 200 * MiB)], refused: [{ name: 'more.txt', reason: 'limit' }] });
  } finally {
    await i18n.changeLanguage('en');
  }
  await settle();
  expect(added).toEqual([]);
  expect(alerts).toEqual([
    'These could not be opened as files: pipe',
    'Maximale Dateigröße überschritten. Maximal 100 MB: big.bin\nNur 0 von 2 abgelegten Dateien wurden hinzugefügt. Sende diese und lege dann die übrigen ab.',
  ]);
});

test.each([
  { what: 'no payload', payload: null },
  { what: 'a position that is not a number', payload: { x: 'left', y: 10, files: [file('a.txt')] } },
  { what: 'an address off the dropped files', payload: { x: 10, y: 10, files: [{ ...file('a.txt'), url: 'https://example.org/a' }] } },
  { what: 'a file without a handle', payload: { x: 10, y: 10, files: [{ ...file('a.txt'), upload: undefined }] } },
  { what: 'a size that is not a count of bytes', payload: { x: 10, y: 10, files: [{ ...file('a.txt'), size: -1 }] } },
  { what: 'files that are not a list', payload: { x: 10, y: 10, files: 'a.txt' } },
  { what: 'a refusal of an unknown kind', payload: { x: 10, y: 10, files: [file('a.txt')], refused: [{ name: 'x', reason: 'other' }] } },
])('$what reads, adds and says nothing', async ({ payload }) => {
  const { added, fetched, alerts, drop } = setup();
  drop(payload);
  await settle();
  expect([fetched, added, alerts, host.calls]).toEqual([[], [], [], []]);
});

test.each([
  ['lands outside the composer', (stop: () => void) => void stop, 500],
  ['lands on a composer that has stopped taking drops', (stop: () => void) => stop(), 10],
])('the host lets go at once of a drop that %s; nothing is read, added or said', async (_what, before, x) => {
  const { added, fetched, alerts, stop, drop } = setup();
  before(stop);
  drop({ x, y: 10, files: [file('a.txt'), file('b.png', 5, 'image/png')], refused: [{ name: 'c', reason: 'limit' }] });
  await settle();
  expect([fetched, added, alerts]).toEqual([[], [], []]);
  expect(host.calls).toEqual([['plugin:http|release_files', { files: ['handle-a.txt', 'handle-b.png'] }]]);
});
