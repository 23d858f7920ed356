import { afterEach, describe, expect, test } from 'vitest';
import { callHost, HostError, invokeHost, invokeOn, type HostResult } from './host-bridge';
import { FakeHost } from '../../../testing/fixtures/fake-host';

afterEach(() => FakeHost.uninstall());

describe('host calls', () => {
  test('outside the host every call fails with "no-host" and nothing throws', async () => {
    expect(await invokeHost('plugin:fs|exists', { path: '/x' })).toEqual({ ok: false, error: 'no desktop host', kind: 'no-host' });
    await expect(callHost('plugin:fs|exists', { path: '/x' })).rejects.toMatchObject({ kind: 'no-host', message: 'no desktop host' });
  });

  test.each<[string, string, string | undefined, HostResult<unknown>]>([
    ['the host text', 'keyring get failed: locked', undefined, { ok: false, error: 'keyring get failed: locked', kind: 'failed' }],
    [
      'a refused grant',
      'Command plugin:fs|exists not allowed by ACL',
      'not_allowed',
      { ok: false, error: 'Command plugin:fs|exists not allowed by ACL', kind: 'not-allowed' },
    ],
    ['a refused path', 'forbidden path: /etc/passwd', 'not_allowed', { ok: false, error: 'forbidden path: /etc/passwd', kind: 'not-allowed' }],
    [
      'an unknown command',
      'Command plugin:fs|exists not found',
      'unknown_command',
      { ok: false, error: 'Command plugin:fs|exists not found', kind: 'unknown-command' },
    ],
    // The kind follows the code alone: a text that reads like a refusal is not one.
    [
      'a refusal text without its code',
      'Command plugin:fs|exists not allowed by ACL',
      'failed',
      { ok: false, error: 'Command plugin:fs|exists not allowed by ACL', kind: 'failed' },
    ],
    ['another code', 'no such file', 'not_found', { ok: false, error: 'no such file', kind: 'failed' }],
  ])('a rejection carrying %s keeps its text and gets its kind', async (_name, reason, code, expected) => {
    new FakeHost().install().fail({ command: 'plugin:fs|exists', error: reason, code });
    expect(await invokeHost('plugin:fs|exists', { path: '/x' })).toEqual(expected);
  });

  test.each<[string, unknown, HostResult<unknown>]>([
    ['a bare text', 'disk full', { ok: false, error: 'disk full', kind: 'failed' }],
    ['an Error', new Error('disk full'), { ok: false, error: 'disk full', kind: 'failed' }],
  ])('a rejection with %s and no code is a plain failure', async (_name, reason, expected) => {
    const bridge = { invoke: () => Promise.reject(reason) };
    expect(await invokeOn(bridge, 'plugin:fs|exists', { path: '/x' })).toEqual(expected);
  });

  test('callHost throws the same failure as an Error whose message is the host text', async () => {
    new FakeHost().install().fail({ command: 'plugin:vault|save', error: 'disk full' });
    const error = await callHost('plugin:vault|save', { snapshotPath: '/v' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HostError);
    expect(error).toMatchObject({ message: 'disk full', kind: 'failed' });
  });

  test.each<[string, unknown, HostResult<unknown>]>([
    ['bytes', Uint8Array.of(1, 2), { ok: true, value: Uint8Array.of(1, 2) }],
    ['a list of byte numbers', [3, 255], { ok: true, value: Uint8Array.of(3, 255) }],
    ['nothing', null, { ok: true, value: null }],
    ['a number', 7, { ok: false, error: 'unexpected reply to plugin:vault|get_store_record', kind: 'bad-reply' }],
    ['numbers that are not bytes', [1, 256], { ok: false, error: 'unexpected reply to plugin:vault|get_store_record', kind: 'bad-reply' }],
  ])('a record read answering %s', async (_name, reply, expected) => {
    new FakeHost().install().on('plugin:vault|get_store_record', () => reply as Uint8Array);
    expect(await invokeHost('plugin:vault|get_store_record', { snapshotPath: '/v', client: 'c', key: 'k' })).toEqual(expected);
  });

  test('an HTTP answer without the promised fields is a bad reply, not a response', async () => {
    new FakeHost().install().on('plugin:http|fetch_send', () => ({ status: 200, rid: 1 }) as never);
    expect(await invokeHost('plugin:http|fetch_send', { rid: 1 })).toMatchObject({ ok: false, kind: 'bad-reply' });
  });

  test('a command without arguments sends none, and options only when given', async () => {
    const seen: unknown[][] = [];
    (globalThis as { __HOST_BRIDGE__?: unknown }).__HOST_BRIDGE__ = {
      invoke: async (...call: unknown[]) => {
        seen.push(call);
        return 'pw';
      },
    };
    expect(await callHost('get_vault_password')).toBe('pw');
    await invokeHost('plugin:opener|open_url', { url: 'https://a.example/' }, { headers: { x: '1' } });
    expect(seen).toEqual([
      ['get_vault_password', undefined],
      ['plugin:opener|open_url', { url: 'https://a.example/' }, { headers: { x: '1' } }],
    ]);
  });
});
