import { expect, test } from 'vitest';
import { avatarRefusal, isChanged, splitAround } from './profile';

const profileChanged = (name: string, avatar: string | null, currentName: string, currentAvatar: string | null) =>
  isChanged({ name, avatar }, { name: currentName, avatar: currentAvatar });

test.each([
  ['image/png', 10_485_760, null],
  ['image/png', 10_485_761, 'errors.imageUnder10Mb'],
  ['image/jpeg', 0, null],
  ['text/plain', 10, 'errors.pleaseSelectImage'],
  ['', 10, 'errors.pleaseSelectImage'],
  ['text/plain', 20_000_000, 'errors.pleaseSelectImage'],
])('a %s file of %i bytes: %s', (type, size, refusal) => {
  expect(avatarRefusal({ type, size })).toBe(refusal);
});

test('changed means a different trimmed name or another avatar', () => {
  expect(profileChanged(' Ann ', 'mxc://a', 'Ann', 'mxc://a')).toBe(false);
  expect(profileChanged('Anna', 'mxc://a', 'Ann', 'mxc://a')).toBe(true);
  expect(profileChanged('Ann', null, 'Ann', 'mxc://a')).toBe(true);
});

test('a text split around its placeholder value', () => {
  expect(splitAround('Leave \u0000? Sure.', '\u0000')).toEqual({ before: 'Leave ', after: '? Sure.' });
  expect(splitAround('no marker', '\u0000')).toEqual({ before: 'no marker', after: '' });
});
