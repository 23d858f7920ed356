import { describe, expect, test } from 'vitest';
import { readTokenAnswer, sfuGetUrl, tokenRequestBody } from './token';
import { focusOfMemberEvent, focusUrlOfWellKnown } from './focus';

describe('token request', () => {
  test('the exact body, keys in order, with defaults', () => {
    const body = tokenRequestBody('!r:hs', { access_token: 'oid', matrix_server_name: 'hs', expires_in: 3600 }, null);
    expect(body).toBe(
      '{"room":"!r:hs","openid_token":{"access_token":"oid","token_type":"Bearer","matrix_server_name":"hs","expires_in":3600},"device_id":"unknown"}',
    );
  });

  test('the service URL loses its trailing slashes', () => {
    expect(sfuGetUrl('https://rtc.test/lk//')).toBe('https://rtc.test/lk/sfu/get');
  });
});

describe('token answer', () => {
  test('a good answer', () => {
    expect(readTokenAnswer(200, '{"url":"wss://lk","jwt":"a.b.c"}')).toEqual({ url: 'wss://lk', jwt: 'a.b.c' });
  });

  test.each([
    ['403 with its body', 403, '{"errcode":"M_FORBIDDEN"}', 'LiveKit JWT request failed (403): {"errcode":"M_FORBIDDEN"}'],
    ['500 with an empty body', 500, '', 'LiveKit JWT request failed (500): '],
    ['not JSON', 200, '<html>', 'LiveKit JWT response was not valid JSON'],
    ['no url; the token is never shown', 200, '{"jwt":"secret.token.value"}', 'LiveKit JWT response invalid: {"jwt":"…"}'],
    ['empty jwt', 200, '{"url":"wss://lk","jwt":""}', 'LiveKit JWT response invalid: {"url":"wss://lk","jwt":"…"}'],
    ['a list', 200, '[1,2]', 'LiveKit JWT response invalid: [1,2]'],
    ['null', 200, 'null', 'LiveKit JWT response invalid: null'],
    ['numbers', 200, '{"url":5,"jwt":6}', 'LiveKit JWT response invalid: {"url":5,"jwt":"…"}'],
  ])('%s', (_name, status, body, message) => {
    expect(() => readTokenAnswer(status, body)).toThrow(new Error(message));
  });

  test('a refusing body is cut to 1,000 characters, an invalid one to 200', () => {
    expect(() => readTokenAnswer(502, 'x'.repeat(5000))).toThrow(new Error(`LiveKit JWT request failed (502): ${'x'.repeat(1000)}`));
    const long = JSON.stringify({ url: '', pad: 'y'.repeat(500) });
    expect(() => readTokenAnswer(200, long)).toThrow(new Error(`LiveKit JWT response invalid: ${long.slice(0, 200)}`));
  });
});

describe('focus from a call-member event', () => {
  const NOW = 1_000_000;
  const good = {
    stateKey: '_@ann:hs_DEV_m.call',
    sender: '@ann:hs',
    ts: NOW - 10,
    content: {
      application: 'm.call',
      created_ts: NOW - 10,
      expires: 7_200_000,
      foci_preferred: [{ type: 'livekit', livekit_service_url: 'https://rtc.test', livekit_alias: 'alias' }],
    },
  };
  const withFoci = (foci: unknown) => ({ ...good, content: { ...good.content, foci_preferred: foci } });

  test.each([
    ['a current membership of its own sender', good, { livekitServiceUrl: 'https://rtc.test', livekitAlias: 'alias' }],
    [
      'no alias: the room id',
      withFoci([{ type: 'livekit', livekit_service_url: 'https://rtc.test' }]),
      { livekitServiceUrl: 'https://rtc.test', livekitAlias: '!r' },
    ],
    [
      'first livekit entry with a text URL',
      withFoci([{ type: 'other' }, { type: 'livekit', livekit_service_url: 5 }, { type: 'livekit', livekit_service_url: 'https://b' }]),
      { livekitServiceUrl: 'https://b', livekitAlias: '!r' },
    ],
    ['an http URL', withFoci([{ type: 'livekit', livekit_service_url: 'http://rtc.test' }]), null],
    ['another scheme', withFoci([{ type: 'livekit', livekit_service_url: 'javascript:alert(1)' }]), null],
    ['not a URL', withFoci([{ type: 'livekit', livekit_service_url: 'rtc.test' }]), null],
    ['foci not a list', withFoci({ type: 'livekit' }), null],
    ['a forged sender', { ...good, sender: '@mallory:hs' }, null],
    ['an expired membership', { ...good, content: { ...good.content, created_ts: NOW - 7_200_001 } }, null],
    ['an empty content', { ...good, content: {} }, null],
  ])('%s', (_name, e, focus) => {
    expect(focusOfMemberEvent(e, '!r', NOW)).toEqual(focus);
  });
});

describe('focus from the well-known document', () => {
  test.each([
    ['rtc_foci', { 'org.matrix.msc4143.rtc_foci': [{ type: 'livekit', livekit_service_url: 'https://a' }] }, 'https://a'],
    ['rtc.foci', { 'org.matrix.msc4143.rtc.foci': [{ type: 'x' }, { type: 'livekit', livekit_service_url: 'https://b' }] }, 'https://b'],
    ['no livekit entry', { 'org.matrix.msc4143.rtc_foci': [{ type: 'livekit' }] }, null],
    ['not a list', { 'org.matrix.msc4143.rtc_foci': 'https://a' }, null],
    ['not an object', [1], null],
  ])('%s', (_name, doc, url) => {
    expect(focusUrlOfWellKnown(doc)).toBe(url);
  });
});
