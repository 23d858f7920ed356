import { readFileSync } from 'node:fs';
import { describe, expect, test } from 'vitest';
import { appVersion } from '../../../vite/build-settings';
import { accentSwatches, toggledChoice } from './accent';
import { callDeviceFor, deviceLabel, toDeviceEntries, type DeviceEntry } from './devices';
import { diagnosticsJson, diagnosticsRecord, updateDiagnosticsText, updateMessage, type DiagnosticsInputs } from './diagnostics';
import { levelOf } from './level';
import { AVATAR_MAX_BYTES, avatarRefusal, canSave, profileWrites } from './profile';
import { shortcutList } from './shortcuts';

describe('shortcut rows', () => {
  test.each([
    ['macos', '\u2318'],
    ['ios', '\u2318'],
    ['linux', 'Strg'],
    ['windows', 'Strg'],
    ['web', 'Strg'],
    ['unknown', 'Strg'],
  ] as const)('on %s the modifier reads %s', (platform, mod) => {
    expect(shortcutList(platform, 'Strg').map((r) => r.keys)).toEqual([
      [mod, 'K'],
      [mod, 'F'],
      [mod, 'Shift', 'M'],
      ['Esc'],
      ['Enter'],
      ['Shift', 'Enter'],
    ]);
  });
});

describe('devices', () => {
  test.each([
    [{ deviceId: 'abcdef0123456789', label: 'USB Mic', kind: 'audioinput' }, 'USB Mic'],
    [{ deviceId: 'abcdef0123456789', label: '', kind: 'videoinput' }, 'videoinput (abcdef01…)'],
    [{ deviceId: 'ab', label: '', kind: 'audiooutput' }, 'audiooutput (ab…)'],
  ])('label of %o', (device, label) => {
    expect(deviceLabel(device)).toBe(label);
  });

  test('only the three media kinds are kept, in the platform order', () => {
    const entries = toDeviceEntries([
      { deviceId: 'v', label: 'Cam', kind: 'videoinput' },
      { deviceId: 'x', label: 'Other', kind: 'something' },
      { deviceId: 'a', label: 'Mic', kind: 'audioinput' },
    ]);
    expect(entries.map((e) => e.deviceId)).toEqual(['v', 'a']);
  });

  const list: DeviceEntry[] = [
    { deviceId: 'mic-2', label: 'B', kind: 'audioinput' },
    { deviceId: 'default', label: 'Default', kind: 'audioinput' },
    { deviceId: 'cam-1', label: 'C', kind: 'videoinput' },
  ];
  test.each([
    ['audioinput', 'mic-2', 'mic-2'],
    // "Default device" during a call moves the call to the system default.
    ['audioinput', null, 'default'],
    ['videoinput', null, 'cam-1'],
    ['audiooutput', null, null],
  ] as const)('a call switches %s for choice %s to %s', (kind, chosen, target) => {
    expect(callDeviceFor(kind, chosen, list)).toBe(target);
  });
});

describe('microphone level', () => {
  test.each([
    ['silence', new Uint8Array(128).fill(128), 0],
    // ±16 around the middle: rms 0.125, times 5.
    ['a square wave', Uint8Array.from({ length: 128 }, (_, i) => (i % 2 ? 144 : 112)), 0.625],
    // Half the samples silent: rms 0.125 / √2.
    ['half silent', Uint8Array.from({ length: 128 }, (_, i) => (i < 64 ? 144 : 128)), (0.125 / Math.SQRT2) * 5],
    ['full swing is capped', Uint8Array.from({ length: 128 }, (_, i) => (i % 2 ? 255 : 0)), 1],
  ])('%s', (_name, samples, level) => {
    expect(levelOf(samples)).toBeCloseTo(level, 5);
  });
});

describe('accent swatches and backgrounds', () => {
  test('a click chooses a swatch; a second click on the chosen one clears it', () => {
    const first = accentSwatches[1];
    expect(toggledChoice(null, first)).toBe(first);
    expect(toggledChoice(first, first)).toBeNull();
    expect(toggledChoice(first, accentSwatches[2])).toBe(accentSwatches[2]);
  });
});

describe('profile edits', () => {
  test.each([
    [{ type: 'text/plain', size: 10 }, 'errors.pleaseSelectImage'],
    [{ type: '', size: 10 }, 'errors.pleaseSelectImage'],
    [{ type: 'image/png', size: AVATAR_MAX_BYTES + 1 }, 'errors.imageUnder10Mb'],
    [{ type: 'image/png', size: AVATAR_MAX_BYTES }, null],
  ])('file %o', (file, refusal) => {
    expect(avatarRefusal(file)).toBe(refusal);
  });

  test.each([
    ['only a new avatar', { name: ' Ann ', avatar: 'mxc://s/new' }, { avatar: 'mxc://s/new' }],
    ['a removed avatar', { name: 'Ann', avatar: null }, { avatar: null }],
    ['a new name', { name: 'Bea', avatar: 'mxc://s/old' }, { name: 'Bea' }],
  ])('%s writes only what changed', (_name, draft, writes) => {
    expect(profileWrites(draft, { name: 'Ann', avatar: 'mxc://s/old' })).toEqual(writes);
  });

  test.each([
    ['   ', false],
    ['\t\n', false],
    ['a'.repeat(10_000), true],
    ['\u05e9\u05dc\u05d5\u05dd\u200b', true],
  ])('Save with name %j: %s', (name, allowed) => {
    expect(canSave({ name, avatar: 'mxc://s/new' })).toBe(allowed);
  });
});

describe('updates and diagnostics', () => {
  test.each([
    [
      { available: true, currentVersion: '0.6.0', latestVersion: '0.7.0' },
      'settings.updateAvailable',
      '0.7.0',
      'Update available: current=0.6.0, latest=0.7.0',
    ],
    [
      { available: true, currentVersion: '0.6.0', latestVersion: null },
      'settings.upToDate',
      '0.6.0',
      'Update available: current=0.6.0, latest=unknown',
    ],
    [{ available: false, currentVersion: 'web', latestVersion: null }, 'settings.upToDate', 'web', 'No update available: current=web'],
  ])('%o', (result, key, version, text) => {
    expect(updateMessage(result)).toEqual({ key, version });
    expect(updateDiagnosticsText(result)).toBe(text);
  });

  test('the record keeps its field order and two-space indentation, and carries no secret', () => {
    const input = {
      appVersion: '0.6.0',
      userAgent: 'UA',
      auth: { userId: '@a:s', homeserverUrl: 'https://s', isLoggedIn: true, accessToken: 'syt_secret', deviceId: 'DEV' },
      rooms: { syncState: 'PREPARED', selectedRoomId: null, selectedSpaceId: '!sp', roomCount: 3 },
      matrixClientReady: true,
      updaterDiagnostics: '',
    } as DiagnosticsInputs;
    const json = diagnosticsJson(diagnosticsRecord(input, new Date('2026-01-02T03:04:05Z')));
    expect(json).toBe(
      JSON.stringify(
        {
          timestamp: '2026-01-02T03:04:05.000Z',
          appVersion: '0.6.0',
          platform: 'UA',
          auth: { userId: '@a:s', homeserverUrl: 'https://s', isLoggedIn: true },
          roomState: { syncState: 'PREPARED', selectedRoomId: null, selectedSpaceId: '!sp', roomCount: 3 },
          matrixClientReady: true,
          updaterDiagnostics: null,
        },
        null,
        2,
      ),
    );
    expect(json).not.toContain('syt_secret');
    expect(json).not.toContain('DEV');
  });
});

test('the page names the version of the build configuration, the one the host is built with', () => {
  const config = readFileSync(new URL('../../../manifest/src/config.hpp', import.meta.url), 'utf8');
  const hostVersion = /k_version_text = "([^"]+)"/.exec(config)?.[1];
  expect(appVersion()).toBe(hostVersion);
  expect(appVersion('project(vexlorin VERSION 1.2.3 LANGUAGES C)')).toBe('1.2.3');
});
