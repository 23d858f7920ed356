import { describe, expect, test } from 'vitest';
import { panelName } from './user-panel';

describe('panelName', () => {
  const ID = '@ann:example.org';
  test.each([
    { name: "the record's name first", record: 'Ann R', stored: 'Ann S', userId: ID, expected: 'Ann R' },
    { name: 'a record named by the user id counts as none', record: ID, stored: 'Ann S', userId: ID, expected: 'Ann S' },
    { name: 'a stored name equal to the user id counts as none', record: ID, stored: ID, userId: ID, expected: 'ann' },
    { name: 'an empty record name counts as none', record: '', stored: 'Ann S', userId: ID, expected: 'Ann S' },
    { name: 'names that draw nothing count as none', record: '\uFE0F'.repeat(255), stored: '\u200B', userId: ID, expected: 'ann' },
    { name: "without names, the id's local part", record: null, stored: null, userId: ID, expected: 'ann' },
    { name: 'an id without a local part is shown whole', record: null, stored: null, userId: '@:example.org', expected: '@:example.org' },
    { name: 'no user at all', record: undefined, stored: undefined, userId: null, expected: 'User' },
  ])('$name', ({ record, stored, userId, expected }) => {
    expect(panelName(record, stored, userId)).toBe(expected);
  });
});
