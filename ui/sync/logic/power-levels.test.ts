import { describe, expect, test } from 'vitest';
import { statePowerLevel, userPowerLevel } from './power-levels';

const U = '@u:hs';

describe('a user level from power levels of any shape', () => {
  test.each<[string, unknown, number]>([
    ['own entry', { users: { [U]: 75 }, users_default: 10 }, 75],
    ['default when absent', { users: {}, users_default: 10 }, 10],
    ['0 without either', {}, 0],
    ['negative entry counts', { users: { [U]: -5 } }, -5],
    ['float entry is absent', { users: { [U]: 50.5 }, users_default: 3 }, 3],
    ['text entry is absent', { users: { [U]: '100' } }, 0],
    ['huge entry is absent', { users: { [U]: 1e300 } }, 0],
    ['users as a list', { users: [U], users_default: 7 }, 7],
    ['users as text', { users: 'x', users_default: 7 }, 7],
    ['float default is absent', { users_default: 2.5 }, 0],
    ['content null', null, 0],
    ['content a list', [1, 2], 0],
  ])('%s', (_, content, want) => {
    expect(userPowerLevel(content, U)).toBe(want);
  });

  test('"__proto__" as a user id reads only an own entry', () => {
    expect(userPowerLevel(JSON.parse('{"users":{"__proto__":40}}'), '__proto__')).toBe(40);
    expect(userPowerLevel({ users: {} }, 'constructor')).toBe(0);
  });
});

describe('the level to send a state event', () => {
  const T = 'org.vexlorin.space.categories';
  test.each<[string, unknown, number]>([
    ['own entry', { events: { [T]: 100 }, state_default: 25 }, 100],
    ['state default', { events: {}, state_default: 25 }, 25],
    ['50 without either', {}, 50],
    ['float entry falls to the default', { events: { [T]: 1.5 }, state_default: 0 }, 0],
    ['events not an object', { events: 'x', state_default: 60 }, 60],
    ['text default falls to 50', { state_default: 'high' }, 50],
    ['content missing', undefined, 50],
  ])('%s', (_, content, want) => {
    expect(statePowerLevel(content, T)).toBe(want);
  });
});
