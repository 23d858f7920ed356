import { afterEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { publishCallMembership, startMembershipRenewal, stopMembershipRenewal } from './membership';
import { callMemberStateKey } from './logic/membership-content';

function fakeClient(deviceId: string | null = 'DEV', fail = false) {
  const sent: { roomId: string; type: string; content: Record<string, unknown>; key: string }[] = [];
  const client = {
    getUserId: () => '@me:hs.test',
    getDeviceId: () => deviceId,
    sendStateEvent: vi.fn(async (roomId: string, type: string, content: Record<string, unknown>, key: string) => {
      if (fail) throw new Error('M_FORBIDDEN');
      sent.push({ roomId, type, content, key });
      return { event_id: '$x' };
    }),
  } as unknown as MatrixClient;
  return { client, sent };
}

const focus = { livekitServiceUrl: 'https://rtc.test', livekitAlias: '!r:hs.test' };

afterEach(() => {
  stopMembershipRenewal();
  vi.useRealTimers();
});

describe('membership content', () => {
  test('join content, keys in order, under the device key', async () => {
    vi.useFakeTimers({ now: 5_000 });
    const { client, sent } = fakeClient();
    await publishCallMembership(client, '!r:hs.test', focus, true);
    expect(sent[0].type).toBe('org.matrix.msc3401.call.member');
    expect(sent[0].key).toBe('_@me:hs.test_DEV_m.call');
    expect(JSON.stringify(sent[0].content)).toBe(
      '{"application":"m.call","call_id":"","scope":"m.room","device_id":"DEV","expires":7200000,"created_ts":5000,' +
        '"focus_active":{"type":"livekit","focus_selection":"oldest_membership"},' +
        '"foci_preferred":[{"type":"livekit","livekit_service_url":"https://rtc.test","livekit_alias":"!r:hs.test"}]}',
    );
  });

  test('without a device id both key and content say "unknown"; without a focus the list is empty', async () => {
    const { client, sent } = fakeClient(null);
    await publishCallMembership(client, '!r', null, true);
    expect(sent[0].key).toBe('_@me:hs.test_unknown_m.call');
    expect(sent[0].content).toMatchObject({ device_id: 'unknown', foci_preferred: [] });
    expect(callMemberStateKey(null, 'D')).toBe('__D_m.call');
  });

  test('leave content is an empty object; a send failure reaches the caller', async () => {
    const { client, sent } = fakeClient();
    await publishCallMembership(client, '!r', focus, false);
    expect(sent[0].content).toEqual({});
    await expect(publishCallMembership(fakeClient('D', true).client, '!r', focus, true)).rejects.toThrow('M_FORBIDDEN');
  });
});

describe('renewal', () => {
  test('every 30 minutes with a new created_ts; a second start leaves one timer; stop ends it', async () => {
    vi.useFakeTimers({ now: 0 });
    const { client, sent } = fakeClient();
    startMembershipRenewal(client, '!r', focus);
    startMembershipRenewal(client, '!r', focus);
    expect(vi.getTimerCount()).toBe(1);
    await vi.advanceTimersByTimeAsync(1_800_000 - 1);
    expect(sent).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(sent).toHaveLength(2);
    const [a, b] = sent.map((s) => s.content);
    expect(a.created_ts).toBe(1_800_000);
    expect(b.created_ts).toBe(3_600_000);
    expect({ ...a, created_ts: 0 }).toEqual({ ...b, created_ts: 0 });
    stopMembershipRenewal();
    expect(vi.getTimerCount()).toBe(0);
  });

  test('a failed renewal is logged and the timer goes on', async () => {
    vi.useFakeTimers({ now: 0 });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { client } = fakeClient('D', true);
    startMembershipRenewal(client, '!r', focus);
    await vi.advanceTimersByTimeAsync(1_800_000);
    expect(warn).toHaveBeenCalledWith('[livekit] Failed to renew membership:', expect.any(Error));
    expect(vi.getTimerCount()).toBe(1);
  });
});
