import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { addRoom, makeClient, member, ME } from '../../testing/fixtures/rooms';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { initialCallState, useCallStore } from './call-store';
import { setConferenceFactory } from './conference';
import { disconnectCall, isInCall, NO_SERVER_TEXT, WEBRTC_MISSING_TEXT } from './engine';
import { forgetCallFocus } from './focus-discovery';
import { FakeConference } from './test-support/fake-conference';

const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
}));

const ROOM = '!voice:hs.test';
const ANN = '@ann:hs.test';
const SFU = 'https://rtc.test';
const IDENTITY = `${ME}:DEVICE`;

interface Sent {
  type: string;
  key: string;
  content: Record<string, unknown>;
}

let client: MatrixClient;
let sent: Sent[];
let conferences: FakeConference[];
let fetches: { url: string; body?: string }[];
let wellKnown: () => Response;
let tokenAnswer: () => Response;
let stateFailure: Error | null;
let openMic: boolean;
let connectGate: Promise<void> | null;

const store = () => useCallStore.getState();
const conf = () => conferences[conferences.length - 1];

async function setup({ peerFocus = true } = {}) {
  client = makeClient();
  sessionClient.current = client;
  const state = [member(ME, 'join'), member(ANN, 'join', { content: { displayname: 'Ann' } })];
  if (peerFocus) {
    state.push({
      type: 'org.matrix.msc3401.call.member',
      stateKey: `_${ANN}_ANNDEV_m.call`,
      sender: ANN,
      ts: Date.now(),
      content: {
        application: 'm.call',
        created_ts: Date.now(),
        expires: 7_200_000,
        foci_preferred: [{ type: 'livekit', livekit_service_url: SFU, livekit_alias: ROOM }],
      },
    } as never);
  }
  await addRoom(client, { roomId: ROOM, state });
  vi.spyOn(client, 'isInitialSyncComplete').mockReturnValue(true);
  vi.spyOn(client, 'getOpenIdToken').mockResolvedValue({
    access_token: 'oid',
    token_type: 'Bearer',
    matrix_server_name: 'hs.test',
    expires_in: 3600,
  });
  vi.spyOn(client, 'sendStateEvent').mockImplementation((async (_room: string, type: string, content: Record<string, unknown>, key: string) => {
    if (stateFailure) throw stateFailure;
    sent.push({ type, key, content });
    return { event_id: '$e' };
  }) as never);
}

beforeAll(() => {
  initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });
});

beforeEach(() => {
  sent = [];
  conferences = [];
  fetches = [];
  stateFailure = null;
  openMic = true;
  connectGate = null;
  wellKnown = () => new Response('{}', { status: 404 });
  tokenAnswer = () => Response.json({ url: 'wss://lk.test', jwt: 'header.payload.sig' });
  useCallStore.setState({ ...initialCallState, participantsByRoom: new Map() });
  useSettingsStore.setState({ audioInputDeviceId: null, videoInputDeviceId: null });
  vi.stubGlobal('RTCPeerConnection', class {});
  vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: () => Promise.reject(new Error('unused')) } });
  vi.stubGlobal('fetch', async (url: string, init?: RequestInit) => {
    fetches.push({ url, body: init?.body as string | undefined });
    if (url.endsWith('/.well-known/matrix/client')) return wellKnown();
    if (url.endsWith('/sfu/get')) return tokenAnswer();
    throw new TypeError('Failed to fetch');
  });
  setConferenceFactory(async () => {
    const c = new FakeConference({
      identity: IDENTITY,
      openTrack: async (source) =>
        source === 'microphone' && !openMic ? null : new (await import('./test-support/fake-conference')).FakeTrack('audio'),
      onConnect: () => connectGate ?? undefined,
    });
    conferences.push(c);
    return c;
  });
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});

afterEach(async () => {
  disconnectCall();
  forgetCallFocus();
  store()._reset();
  setConferenceFactory(null);
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('join', () => {
  test('a peer names the focus: token exchange, conference, membership, roster and saved devices', async () => {
    await setup();
    useSettingsStore.setState({ audioInputDeviceId: 'mic-2', videoInputDeviceId: 'cam-2' });
    await store().joinCall(ROOM);
    expect(fetches).toEqual([
      {
        url: `${SFU}/sfu/get`,
        body: `{"room":"${ROOM}","openid_token":{"access_token":"oid","token_type":"Bearer","matrix_server_name":"hs.test","expires_in":3600},"device_id":"DEVICE"}`,
      },
    ]);
    expect(conf().connectedWith).toEqual({ url: 'wss://lk.test', token: 'header.payload.sig' });
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ type: 'org.matrix.msc3401.call.member', key: `_${ME}_DEVICE_m.call` });
    expect(sent[0].content.foci_preferred).toEqual([{ type: 'livekit', livekit_service_url: SFU, livekit_alias: ROOM }]);
    expect(store()).toMatchObject({ activeCallRoomId: ROOM, connectionState: 'connected', isMicMuted: false, isVideoMuted: true, error: null });
    expect([...store().participants.keys()]).toEqual([`lk:${IDENTITY}`]);
    expect(conf().switched).toEqual([
      ['audioinput', 'mic-2'],
      ['videoinput', 'cam-2'],
    ]);
    expect(isInCall()).toBe(true);
  });

  test('no WebRTC: the join fails first, before any token is asked for', async () => {
    await setup();
    vi.stubGlobal('RTCPeerConnection', undefined);
    await store().joinCall(ROOM);
    expect(store()).toMatchObject({ connectionState: 'disconnected', activeCallRoomId: ROOM, error: en.errors.webrtcNotSupported });
    expect(client.getOpenIdToken).not.toHaveBeenCalled();
    expect(fetches).toEqual([]);
    expect(WEBRTC_MISSING_TEXT).toContain('WebRTC');
  });

  test('a refused membership after connecting leaves the conference before the store says disconnected', async () => {
    await setup();
    stateFailure = new Error('M_FORBIDDEN: 403 not allowed');
    await store().joinCall(ROOM);
    expect(conf().connected).toBe(false);
    expect(conf().localParticipant.trackPublications.size).toBe(0);
    expect(isInCall()).toBe(false);
    expect(store()).toMatchObject({ connectionState: 'disconnected', activeCallRoomId: ROOM, error: en.errors.noCallPermission });
  });

  test('no microphone: connected, muted, with the warning', async () => {
    await setup();
    openMic = false;
    await store().joinCall(ROOM);
    expect(store()).toMatchObject({ connectionState: 'connected', isMicMuted: true, error: en.errors.noMicDetected });
  });

  test('a refused conference connection names the service and server', async () => {
    await setup();
    connectGate = Promise.reject(new Error('could not establish signal connection'));
    connectGate.catch(() => {});
    await store().joinCall(ROOM);
    expect(store().error).toBe(
      `${en.errors.livekitConnectionFailed}\nLiveKit connection failed.\nSFU: ${SFU}\nServer: wss://lk.test\ncould not establish signal connection`,
    );
  });

  test('a refused conference connection is closed and dropped; a retry holds one set of listeners', async () => {
    await setup();
    connectGate = Promise.reject(new Error('could not establish signal connection'));
    connectGate.catch(() => {});
    await store().joinCall(ROOM);
    const failed = conf();
    expect(failed.listenerCount()).toBe(0);
    expect(failed.disconnectCalls).toBe(1);
    expect(isInCall()).toBe(false);

    connectGate = null;
    await store().joinCall(ROOM);
    expect(conferences).toHaveLength(2);
    expect(failed.listenerCount()).toBe(0);
    expect(conf().listenerCount()).toBeGreaterThan(0);
    expect(store()).toMatchObject({ connectionState: 'connected', error: null });
  });

  test('a sync error before the first sync fails the join with its own text', async () => {
    await setup();
    vi.mocked(client.isInitialSyncComplete).mockReturnValue(false);
    const listeners = client.listenerCount(ClientEvent.Sync);
    const join = store().joinCall(ROOM);
    await vi.waitFor(() => expect(client.listenerCount(ClientEvent.Sync)).toBe(listeners + 1));
    client.emit(ClientEvent.Sync, SyncState.Error, null);
    await join;
    expect(store().error).toBe('Matrix sync entered error state');
    expect(client.listenerCount(ClientEvent.Sync)).toBe(listeners);
  });

  test('without a client only the error is set', async () => {
    sessionClient.current = null;
    await store().joinCall(ROOM);
    expect(store()).toMatchObject({ error: en.errors.notConnectedToMatrix, activeCallRoomId: null, connectionState: 'disconnected' });
  });
});

describe('focus discovery', () => {
  test('well-known: a 404 is remembered, a failure is not', async () => {
    await setup({ peerFocus: false });
    wellKnown = () => new Response('oops', { status: 502 });
    await store().joinCall(ROOM);
    expect(store().error).toBe(NO_SERVER_TEXT);
    wellKnown = () => new Response('{}', { status: 404 });
    await store().joinCall(ROOM);
    await store().joinCall(ROOM);
    expect(fetches.filter((f) => f.url.includes('well-known'))).toHaveLength(2);
    forgetCallFocus();
    wellKnown = () => Response.json({ 'org.matrix.msc4143.rtc_foci': [{ type: 'livekit', livekit_service_url: SFU }] });
    await store().joinCall(ROOM);
    expect(store().connectionState).toBe('connected');
    expect(sent[0].content.foci_preferred).toEqual([{ type: 'livekit', livekit_service_url: SFU, livekit_alias: ROOM }]);
  });
});

describe('pending join, rejoin and disconnects', () => {
  test('a leave waits for the join in progress, then leaves it', async () => {
    await setup();
    let open!: () => void;
    connectGate = new Promise((r) => (open = r));
    const join = store().joinCall(ROOM);
    const leave = store().leaveCall();
    await vi.waitFor(() => expect(conferences).toHaveLength(1));
    expect(store().connectionState).toBe('connecting');
    open();
    await Promise.all([join, leave]);
    expect(sent.map((s) => s.content.application ?? 'leave')).toEqual(['m.call', 'leave']);
    expect(conf().connected).toBe(false);
    expect(store().connectionState).toBe('disconnected');
  });

  test('joining the running room leaves it and joins again', async () => {
    await setup();
    await store().joinCall(ROOM);
    await store().joinCall(ROOM);
    expect(conferences).toHaveLength(2);
    expect(conferences[0].connected).toBe(false);
    expect(conferences[1].connected).toBe(true);
    expect(sent.map((s) => s.content.application ?? 'leave')).toEqual(['m.call', 'leave', 'm.call']);
    expect(store().connectionState).toBe('connected');
  });

  test('an unexpected disconnect leaves the call without an error; the own one does not run twice', async () => {
    await setup();
    await store().joinCall(ROOM);
    conf().drop();
    await vi.waitFor(() => expect(store().connectionState).toBe('disconnected'));
    expect(store().error).toBeNull();
    expect(sent.map((s) => s.content.application ?? 'leave')).toEqual(['m.call', 'leave']);
    await store().joinCall(ROOM);
    await store().leaveCall();
    expect(sent.map((s) => s.content.application ?? 'leave')).toEqual(['m.call', 'leave', 'm.call', 'leave']);
  });

  test('roster follows remote participants and speakers', async () => {
    await setup();
    await store().joinCall(ROOM);
    conf().addRemote(`${ANN}:ANNDEV`, 'ann-lk');
    expect([...store().participants.values()].map((p) => [p.userId, p.displayName])).toEqual([
      [ME, ME],
      [ANN, 'Ann'],
    ]);
    conf().speaking([`${ANN}:ANNDEV`]);
    expect(store().participants.get(`lk:${ANN}:ANNDEV`)?.isSpeaking).toBe(true);
    expect(store().activeSpeakerId).toBe(`${ANN}:ANNDEV`);
  });
});

describe('sign-out', () => {
  test('mid-call: the conference closes and the microphone stops; nothing is sent', async () => {
    await setup();
    await store().joinCall(ROOM);
    const mic = [...conf().localParticipant.trackPublications.values()][0].track!;
    disconnectCall();
    store()._reset();
    expect(mic.stopped).toBe(true);
    expect(conf().connected).toBe(false);
    expect(sent).toHaveLength(1);
    expect(isInCall()).toBe(false);
  });

  test('mid-join: the join never connects and writes nothing', async () => {
    await setup();
    let open!: () => void;
    connectGate = new Promise((r) => (open = r));
    const join = store().joinCall(ROOM);
    await vi.waitFor(() => expect(conferences).toHaveLength(1));
    disconnectCall();
    store()._reset();
    open();
    await join;
    expect(conf().connected).toBe(false);
    expect(conf().localParticipant.trackPublications.size).toBe(0);
    expect(sent).toEqual([]);
    expect(store()).toMatchObject({ connectionState: 'disconnected', activeCallRoomId: null, error: null });
  });
});

describe('mute and deafen', () => {
  const mic = () => conf().localParticipant.isMicrophoneEnabled;

  test('deafen with the mic on: mic off; undeafen turns it back on', async () => {
    await setup();
    await store().joinCall(ROOM);
    store().toggleDeafen();
    await vi.waitFor(() => expect(mic()).toBe(false));
    expect(store()).toMatchObject({ isDeafened: true, isMicMuted: true, wasMicMutedBeforeDeafen: false });
    store().toggleDeafen();
    await vi.waitFor(() => expect(mic()).toBe(true));
    expect(store()).toMatchObject({ isDeafened: false, isMicMuted: false });
  });

  test('deafen with the mic muted never opens it; toggleMic while deafened opens it without undeafening', async () => {
    await setup();
    await store().joinCall(ROOM);
    await store().toggleMic();
    expect(store().isMicMuted).toBe(true);
    store().toggleDeafen();
    store().toggleDeafen();
    await new Promise((r) => setTimeout(r, 10));
    expect(mic()).toBe(false);
    expect(store()).toMatchObject({ isDeafened: false, isMicMuted: true });
    store().toggleDeafen();
    await store().toggleMic();
    expect(mic()).toBe(true);
    expect(store()).toMatchObject({ isDeafened: true, isMicMuted: false });
  });

  test('outside a call: deafen only flips, toggleMic does nothing', async () => {
    await setup();
    store().toggleDeafen();
    await store().toggleMic();
    expect(store()).toMatchObject({ isDeafened: true, isMicMuted: false });
  });
});
