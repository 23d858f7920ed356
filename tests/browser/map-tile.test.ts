// The map in Chromium against a local HTTPS tile server: which tiles are
// asked for, what hides, and what happens offline.

import { afterAll, afterEach, beforeAll, expect, test } from 'vitest';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { PNG } from 'pngjs';
import type { BrowserContext, Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { createTestCa, type TestCa } from '../../testing/tls/test-ca';
import type { MapHarness } from '../../testing/browser/harnesses/map/harness';
import { glyphsNeedingEmojiFont } from '../../testing/browser/drawn-glyphs';

let ca: TestCa;
let tiles: Server;
let context: BrowserContext | undefined;
const requested: string[] = [];
const WAIT = { timeout: 15_000, polling: 50 };

function tilePng(): Buffer {
  const png = new PNG({ width: 256, height: 256 });
  png.data.fill(200);
  return PNG.sync.write(png);
}

beforeAll(async () => {
  ca = await createTestCa();
  const body = tilePng();
  tiles = createServer({ cert: ca.cert, key: ca.key }, (req, res) => {
    requested.push(req.url ?? '');
    const m = /^\/tiles\/(\d+)\/(-?\d+)\/(-?\d+)\.png$/.exec(req.url ?? '');
    const n = m ? 2 ** Number(m[1]) : 0;
    if (!m || Number(m[2]) < 0 || Number(m[3]) < 0 || Number(m[2]) >= n || Number(m[3]) >= n) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': 'image/png', 'access-control-allow-origin': '*' }).end(body);
  });
  await new Promise<void>((r) => tiles.listen(0, '127.0.0.1', r));
});
afterAll(async () => {
  await new Promise((r) => tiles?.close(r));
  await ca?.cleanup();
});
const chromium = useChromium('map', {
  launch: () => ({ trustSpki: ca.spkiSha256 }),
  buildEnv: () => ({ VEXLORIN_MAP_TILE_URL: `https://127.0.0.1:${(tiles.address() as AddressInfo).port}/tiles` }),
});
afterEach(() => {
  requested.length = 0;
});

async function open(): Promise<Page> {
  context = await chromium.newContext();
  const page = chromium.watch(await context.newPage());
  await page.goto(chromium.url() + '/');
  await page.waitForFunction(() => '__map' in window);
  return page;
}

const show = (page: Page, lat: number, lng: number, pins = false) =>
  page.evaluate(([a, b, p]) => (window as unknown as { __map: MapHarness }).__map.show(a, b, p), [lat, lng, pins] as const);
const shownTiles = (page: Page) =>
  page.$$eval(
    'img[data-tile]',
    (imgs) => imgs.filter((i) => (i as HTMLImageElement).complete && (i as HTMLImageElement).naturalWidth === 256).length,
  );

test('nine tile requests around a location; on the date line only the column outside the world is missing; pins are pictures', async () => {
  const page = await open();
  await show(page, 52.52, 13.405, true);
  await page.waitForSelector('[data-my-location]', WAIT);
  expect(await glyphsNeedingEmojiFont(page)).toEqual([]);
  await page.waitForFunction(() => document.querySelectorAll('img[data-tile]').length === 9, undefined, WAIT);
  await page.waitForFunction(
    () => [...document.querySelectorAll('img[data-tile]')].every((i) => (i as HTMLImageElement).naturalWidth === 256),
    undefined,
    WAIT,
  );
  expect(requested.sort()).toEqual([10745, 10746, 10747].flatMap((y) => [17603, 17604, 17605].map((x) => `/tiles/15/${x}/${y}.png`)).sort());
  // Loaded tiles fade in.
  await page.waitForFunction(() => getComputedStyle(document.querySelector('img[data-tile]')!).opacity === '1', undefined, WAIT);

  requested.length = 0;
  await show(page, 10, 179.999);
  await page.waitForFunction(() => document.querySelectorAll('img[data-tile]').length === 6, undefined, WAIT);
  await page.waitForFunction(
    () => [...document.querySelectorAll('img[data-tile]')].every((i) => (i as HTMLImageElement).naturalWidth === 256),
    undefined,
    WAIT,
  );
  expect(requested).toHaveLength(6);
  expect(requested.every((u) => !/NaN|Infinity|\/-1\/|\/32768\//.test(u))).toBe(true);
});

test('offline before the map code has loaded: the notice; after: background and attribution, tiles hidden; no page error', async () => {
  const page = await open();
  await context!.setOffline(true);
  await show(page, 52.52, 13.405);
  await page.waitForSelector('[data-map-unavailable]', WAIT);

  await context!.close();
  const again = await open();
  await show(again, 1, 1);
  await again.waitForSelector('[data-map-tile]', WAIT);
  await context!.setOffline(true);
  await show(again, 48.1, 11.6);
  await again.waitForFunction(() => document.querySelectorAll('img[data-tile]').length === 0, undefined, WAIT);
  expect(await again.$('[data-map-attribution]')).not.toBeNull();
  expect(await shownTiles(again)).toBe(0);
});
