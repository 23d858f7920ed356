import { expect, test } from 'vitest';
import { powerLevelForRole, roleColor, roleForPowerLevel } from './roles';

test.each([
  [100, 'Owner'],
  [150, 'Owner'],
  [99, 'Admin'],
  [50, 'Admin'],
  [49, 'Moderator'],
  [25, 'Moderator'],
  [24, 'Member'],
  [0, 'Member'],
  [-1, null],
])('level %i gives %s', (level, name) => {
  expect(roleForPowerLevel(level)?.name ?? null).toBe(name);
});

test.each([
  ['admin', 50],
  ['OWNER', 100],
  ['Guest', 0],
])('powerLevelForRole(%s) = %i', (name, level) => {
  expect(powerLevelForRole(name)).toBe(level);
});

test.each([
  ['a custom colour under that exact name', { Admin: '#123456' }, 'Admin', '#123456'],
  ['a custom colour under another case', { Admin: '#123456' }, 'admin', '#ef4444'],
  ['no custom colours', null, 'Moderator', '#a78bfa'],
  ['a name outside the table', null, 'Guest', '#6b7280'],
  ['an inherited property name', {}, 'constructor', '#6b7280'],
])('roleColor with %s', (_name, colors, role, want) => {
  expect(roleColor(colors, role)).toBe(want);
});
