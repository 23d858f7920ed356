import { describe, expect, test } from 'vitest';
import { parseCallMemberStateKey, userIdFromIdentity } from './identity';

describe('userIdFromIdentity', () => {
  test.each([
    ['user id and device', '@ann:hs.test:DEVICE', '@ann:hs.test'],
    ['a server name with a port keeps the port', '@ann:hs.test:8448:DEVICE', '@ann:hs.test:8448'],
    ['an IPv6 server name keeps its colons', '@ann:[::1]:8448:DEV', '@ann:[::1]:8448'],
    ['one colon: taken whole', '@ann:hs.test', '@ann:hs.test'],
    ['no colon: taken whole', 'guest', 'guest'],
    ['empty', '', ''],
  ])('%s', (_name, identity, userId) => {
    expect(userIdFromIdentity(identity)).toBe(userId);
  });
});

describe('parseCallMemberStateKey', () => {
  test.each<[string, string | null]>([
    ['_@ann:hs.test_DEVICE_m.call', '@ann:hs.test'],
    ['_@ann:hs.test:8448_DEV_m.call', '@ann:hs.test:8448'],
    ['_@ann:hs.test', '@ann:hs.test'],
    ['@ann:hs.test', '@ann:hs.test'],
    ['_@nocolon', null],
    ['_@', null],
    ['@', '@'],
    ['ann', null],
    ['', null],
    ['m.call', null],
  ])('%j → %j', (key, userId) => {
    expect(parseCallMemberStateKey(key)).toBe(userId);
  });
});
