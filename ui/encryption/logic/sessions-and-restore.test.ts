import { expect, test } from 'vitest';
import { describeRestoreError } from './restore-error';
import { REAUTH_TEXT, removalError, sessionRows } from './sessions';

const HINT = 'This key does not match your current backup. Use your Security Key (SSSS), backup passphrase, or verify with an existing device.';

test.each([
  ['the mismatch', new Error('The key backup on server does not match the decryption key (version 3).'), HINT],
  ['no backup', new Error('No key backup found on this account.'), 'No encrypted key backup is configured on this account yet.'],
  [
    "the engine's no backup, from the passphrase field",
    new Error('No backup info available'),
    'No encrypted key backup is configured on this account yet.',
  ],
  [
    'a passphrase for a backup made without one',
    new Error('Salt and/or iterations not found: this backup cannot be restored with a passphrase'),
    '[errors.backupWithoutPassphrase]',
  ],
  ['a key text that does not decode', new Error('The key text is not a valid key (Incorrect parity)'), '[errors.invalidRecoveryKey]'],
  ['a Security Key of no secret storage', new Error('The Security Key does not unlock secret storage.'), '[errors.wrongSecurityKey]'],
  ["the engine's MAC failure", new Error('Error decrypting secret m.megolm_backup.v1: bad MAC'), '[errors.wrongSecurityKey]'],
  ['another message', new Error('Device busy'), 'Device busy'],
  ['an empty message', new Error(''), 'Fallback'],
  ['no error object', 'boom', 'Fallback'],
  ['nothing', undefined, 'Fallback'],
])('describeRestoreError: %s', (_, err, want) => {
  expect(describeRestoreError(err, 'Fallback', (key) => `[${key}]`)).toBe(want);
});

test('the current device first, then the most recently seen; a missing time counts as 0', () => {
  const rows = sessionRows(
    [
      { device_id: 'OLD', last_seen_ts: 1_000 },
      { device_id: 'NEVER', display_name: 'never seen' },
      { device_id: 'ME', last_seen_ts: 5, last_seen_ip: '10.0.0.1' },
      { device_id: 'NEW', last_seen_ts: 9_000, display_name: null },
    ],
    'ME',
  );
  expect(rows.map((r) => r.deviceId)).toEqual(['ME', 'NEW', 'OLD', 'NEVER']);
  expect(rows[0]).toEqual({ deviceId: 'ME', displayName: null, lastSeenIp: '10.0.0.1', lastSeenTs: 5, isCurrent: true });
  expect(rows[3]).toMatchObject({ displayName: 'never seen', lastSeenTs: null, lastSeenIp: null, isCurrent: false });
});

test.each([
  [
    'a wrong password: 401 with flows and M_FORBIDDEN',
    { data: { flows: [{ stages: ['m.login.password'] }], errcode: 'M_FORBIDDEN', error: 'Invalid password' } },
    { key: 'settings.incorrectPassword' },
  ],
  ['flows alone', { data: { flows: [{ stages: ['m.login.sso'] }], session: 'x' } }, { text: REAUTH_TEXT }],
  ['another error with a text', { data: { errcode: 'M_UNKNOWN', error: 'Device busy' } }, { text: 'Device busy' }],
  ['no answer', new Error('network'), { key: 'settings.failedToRemoveDevice' }],
  ['nothing', null, { key: 'settings.failedToRemoveDevice' }],
])('removal error: %s', (_, err, want) => {
  expect(removalError(err)).toEqual(want);
});
