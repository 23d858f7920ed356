// @vitest-environment jsdom
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';

const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
}));

import { LiveLocationButton } from './live-location-button';
import { useLiveLocationStore } from '../live-location-store';

type Watcher = { ok: PositionCallback; err: PositionErrorCallback };
let watchers: Map<number, Watcher>;
let nextId = 1;
const sent: Record<string, unknown>[] = [];
const redacted: string[] = [];

beforeEach(() => {
  watchers = new Map();
  sent.length = 0;
  redacted.length = 0;
  sessionClient.current = {
    getRoom: () => ({}),
    sendEvent: vi.fn((_r: string, _t: string, content: Record<string, unknown>) => {
      sent.push(content);
      return Promise.resolve({ event_id: `$loc${sent.length}` });
    }),
    redactEvent: vi.fn((_r: string, id: string) => (redacted.push(id), Promise.resolve({}))),
  };
  Object.defineProperty(navigator, 'geolocation', {
    configurable: true,
    value: {
      watchPosition: (ok: PositionCallback, err: PositionErrorCallback) => {
        watchers.set(nextId, { ok, err });
        return nextId++;
      },
      clearWatch: (id: number) => watchers.delete(id),
    },
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useLiveLocationStore.getState().resetState();
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const at = (lat: number, lng: number) => ({ coords: { latitude: lat, longitude: lng, accuracy: 10 } }) as GeolocationPosition;
const failure = (code: number) => ({ code, message: `code ${code}` }) as GeolocationPositionError;
const flush = () => act(async () => {});

async function startShare() {
  const view = render(<LiveLocationButton roomId="!r" />);
  fireEvent.click(view.container.querySelector('button')!);
  await flush();
  const [w] = watchers.values();
  w.ok(at(1, 2));
  await flush();
  return { view, w };
}

test('positions after the first post updates to the one share; a brief loss of position keeps it going', async () => {
  const { view, w } = await startShare();
  expect(view.container.querySelector('[data-location-button="active"]')).not.toBeNull();
  act(() => w.err(failure(2)));
  w.ok(at(3, 4));
  await flush();
  expect(sent.map((c) => c.geo_uri)).toEqual(['geo:1,2;u=10', 'geo:3,4;u=10']);
  expect(redacted).toEqual([]);
  expect(watchers.size).toBe(1);
});

test('a refused position ends the watch, so no later position starts a second share', async () => {
  const { view, w } = await startShare();
  act(() => w.err(failure(1)));
  await flush();
  expect(watchers.size).toBe(0);
  expect(view.container.querySelector('[data-location-error]')?.textContent).toBe('code 1');
  w.ok(at(5, 6));
  await flush();
  expect(sent).toHaveLength(1);
  expect(redacted).toEqual([]);
});

test('in another room the button stops the running share where it began, posting nothing there and starting no watch', async () => {
  const { view } = await startShare();
  view.rerender(<LiveLocationButton roomId="!other" />);
  expect(view.container.querySelector('[data-location-button="active"]')).not.toBeNull();
  fireEvent.click(view.container.querySelector('button')!);
  await flush();
  expect(redacted).toEqual(['$loc1']);
  expect(watchers.size).toBe(0);
  expect(sent.map((c) => c.geo_uri)).toEqual(['geo:1,2;u=10']);
  expect(useLiveLocationStore.getState().myLiveLocations.size).toBe(0);
  expect(view.container.querySelector('[data-location-button="idle"]')).not.toBeNull();
});

test('at most one share runs: starting one ends the other and its watch', async () => {
  const store = useLiveLocationStore.getState();
  await store.startSharing('!a', 'geo:1,1', 'x', 41);
  const cleared: number[] = [];
  navigator.geolocation.clearWatch = (id: number) => void cleared.push(id);
  await store.startSharing('!b', 'geo:2,2', 'x', 42);
  expect(redacted).toEqual(['$loc1']);
  expect(cleared).toEqual([41]);
  expect([...useLiveLocationStore.getState().myLiveLocations.keys()]).toEqual(['!b']);
});

test.each([
  ['the first post', 0],
  ['an update', 1],
])("a refused location send (%s) shows the server's reason on the button, like every other send", async (_name, okBefore) => {
  const client = sessionClient.current as { sendEvent: (r: string, t: string, content: Record<string, unknown>) => Promise<{ event_id: string }> };
  const refusal = Object.assign(new Error('MatrixError: [403] Not allowed here (https://hs/_matrix/client/v3/rooms/!r/send/m.room.message/1)'), {
    httpStatus: 403,
    data: { errcode: 'M_FORBIDDEN', error: 'Not allowed here' },
  });
  let calls = 0;
  client.sendEvent = (_r, _t, content) => {
    if (calls++ < okBefore) return (sent.push(content), Promise.resolve({ event_id: '$loc1' }));
    return Promise.reject(refusal);
  };
  const view = render(<LiveLocationButton roomId="!r" />);
  fireEvent.click(view.container.querySelector('button')!);
  await flush();
  const [w] = watchers.values();
  w.ok(at(1, 2));
  await flush();
  if (okBefore) {
    w.ok(at(3, 4));
    await flush();
  }
  expect(view.container.querySelector('[data-location-error]')?.textContent).toBe('Not allowed here');
});
