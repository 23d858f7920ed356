import { describe, expect, test } from 'vitest';
import { identityServiceUrl, publicRoomUrl, sourceRepositoryUrl } from '../../../vite/build-settings';
import { httpsUrlOrNull, parseStaffAnswer, parseSubmitAnswer, parseVerificationStatus, staffCheckPath, statusPath, submitErrorOf } from './protocol';
import { STAFF_REUSE_MS, formatTimeLeft, secondsLeft, staffAnswerFresh } from './timing';

describe('PIN time left', () => {
  test.each([
    [245, '4:05'],
    [244, '4:04'],
    [60, '1:00'],
    [59, '0:59'],
    [9, '0:09'],
    [0, '0:00'],
    [3600, '60:00'],
  ])('%i s reads %s', (seconds, text) => {
    expect(formatTimeLeft(seconds)).toBe(text);
  });

  const now = Date.parse('2026-05-01T12:00:00.000Z');
  test.each([
    ['2026-05-01T12:04:05.000Z', 245],
    ['2026-05-01T12:04:05.999Z', 245],
    ['2026-05-01T12:00:00.500Z', 0],
    ['2026-05-01T11:59:00.000Z', 0],
    ['not a date', 0],
    ['', 0],
  ])('expiry %s leaves %i s', (expiry, left) => {
    expect(secondsLeft(expiry, now)).toBe(left);
  });
});

describe('staff answer reuse', () => {
  test.each([
    [null, 1_000, 1_000, false],
    [true, 1_000, 1_000 + STAFF_REUSE_MS - 1, true],
    [false, 1_000, 1_000 + STAFF_REUSE_MS - 1, true],
    [false, 1_000, 1_000 + STAFF_REUSE_MS, false],
    [true, 1_000, 1_000 + STAFF_REUSE_MS, false],
  ] as const)('answer %s at %i, asked at %i: reused %s', (isStaff, checkedAt, now, fresh) => {
    expect(staffAnswerFresh(isStaff, checkedAt, now)).toBe(fresh);
  });
});

describe('service answers', () => {
  test('user ids are percent-encoded in the paths', () => {
    expect(statusPath('@anna/x:example.org')).toBe('/api/verification/status/%40anna%2Fx%3Aexample.org');
    expect(staffCheckPath('@b:h')).toBe('/api/verification/check/%40b%3Ah');
  });

  test.each([
    ['javascript:alert(1)', null],
    ['JavaScript:alert(1)', null],
    ['data:image/png;base64,AAAA', null],
    ['http://logo.example/l.png', null],
    ['/relative.png', null],
    [42, null],
    ['https://logo.example/l.png', 'https://logo.example/l.png'],
  ])('logo address %s is kept as %s', (value, kept) => {
    expect(httpsUrlOrNull(value)).toBe(kept);
  });

  test.each([null, 'text', 12, [1, 2]])('a status body %j is no status', (body) => {
    expect(parseVerificationStatus(body)).toBeNull();
  });

  test('a status body with missing or wrong fields is read field by field', () => {
    expect(parseVerificationStatus({})).toEqual({ isVerified: false, logoUrl: null, pendingRequest: null });
    expect(parseVerificationStatus({ isVerified: 'yes', logoUrl: 'javascript:alert(1)', pendingRequest: { pin: 123456, pinExpiresAt: {} } })).toEqual(
      {
        isVerified: false,
        logoUrl: null,
        pendingRequest: { id: '', submittedAt: '', pin: '123456', pinExpiresAt: '' },
      },
    );
  });

  test('a submit answer becomes a pending request submitted now', () => {
    const now = new Date('2026-05-01T12:00:00.000Z');
    expect(parseSubmitAnswer({ id: 'r1', pin: '4711', pinExpiresAt: '2026-05-01T12:10:00Z' }, now)).toEqual({
      id: 'r1',
      submittedAt: '2026-05-01T12:00:00.000Z',
      pin: '4711',
      pinExpiresAt: '2026-05-01T12:10:00Z',
    });
    expect(parseSubmitAnswer('ok', now)).toBeNull();
  });

  test.each([
    [{ error: 'Datei zu groß' }, 'Datei zu groß'],
    [{ error: '' }, 'Fehler beim Einreichen'],
    [{ error: 7 }, 'Fehler beim Einreichen'],
    [{}, 'Fehler beim Einreichen'],
    ['<html>', 'Fehler beim Einreichen'],
    [{ error: 'x'.repeat(5000) }, 'x'.repeat(300)],
  ])('a failed submit body %j reads %s', (body, text) => {
    expect(submitErrorOf(body)).toBe(text);
  });

  test.each([
    [
      { isStaff: true, role: 'admin', staffId: 's1' },
      { isStaff: true, role: 'admin', staffId: 's1' },
    ],
    [{ isStaff: true }, { isStaff: true, role: null, staffId: null }],
    [
      { isStaff: 'true', role: 'admin' },
      { isStaff: false, role: null, staffId: null },
    ],
    [null, { isStaff: false, role: null, staffId: null }],
  ])('a staff body %j reads %j', (body, answer) => {
    expect(parseStaffAnswer(body)).toEqual(answer);
  });
});

describe('build settings of the identity service and the start page', () => {
  test.each([
    [undefined, ''],
    ['', ''],
    ['https://verify.example.org/', 'https://verify.example.org'],
    ['https://verify.example.org/base/', 'https://verify.example.org/base'],
    ['http://127.0.0.1:4100', 'http://127.0.0.1:4100'],
    ['http://localhost:4100/', 'http://localhost:4100'],
    ['http://[::1]:4100', 'http://[::1]:4100'],
  ])('identity service %s is %s', (value, url) => {
    expect(identityServiceUrl({ VEXLORIN_IDENTITY_SERVICE_URL: value })).toBe(url);
  });

  test.each([
    'http://verify.example.org',
    'http://127.0.0.2.example.org',
    'ftp://127.0.0.1',
    'verify.example.org',
    'https://u:p@verify.example.org',
    'https://v.example.org/?a=1',
  ])('identity service %s is refused', (value) => {
    expect(() => identityServiceUrl({ VEXLORIN_IDENTITY_SERVICE_URL: value })).toThrow(/VEXLORIN_IDENTITY_SERVICE_URL/);
  });

  test('the start page addresses are https only', () => {
    expect(sourceRepositoryUrl({})).toMatch(/^https:\/\//);
    expect(publicRoomUrl({})).toMatch(/^https:\/\//);
    expect(() => sourceRepositoryUrl({ VEXLORIN_SOURCE_REPOSITORY_URL: 'javascript:alert(1)' })).toThrow();
    expect(() => publicRoomUrl({ VEXLORIN_PUBLIC_ROOM_URL: 'http://matrix.example' })).toThrow();
  });
});
