import { describe, expect, test } from 'vitest';
import { placeCard, placeMenu } from './placement';

const view = { width: 1000, height: 700 };

describe('a menu stays whole in the window', () => {
  const menu = { width: 200, height: 300 };
  test.each<[string, { x: number; y: number }, { left: number; top: number }]>([
    ['room to spare: at the pointer', { x: 100, y: 100 }, { left: 100, top: 100 }],
    ['near the bottom: moved up', { x: 100, y: 690 }, { left: 100, top: 392 }],
    ['near the right: moved left', { x: 990, y: 10 }, { left: 792, top: 10 }],
    ['in the corner: both', { x: 999, y: 699 }, { left: 792, top: 392 }],
  ])('%s', (_, at, want) => {
    expect(placeMenu(at, menu, view)).toEqual(want);
  });
  test('taller than the window: its top stays in it', () => {
    expect(placeMenu({ x: 0, y: 500 }, { width: 100, height: 900 }, view).top).toBe(0);
  });
});

describe('the profile card', () => {
  test('below its anchor', () => {
    expect(placeCard({ top: 100, bottom: 120, left: 50 }, view)).toEqual({ top: 124, left: 50 });
  });
  test('a name 150 px above the bottom opens it above the name', () => {
    expect(placeCard({ top: 530, bottom: 550, left: 50 }, view)).toEqual({ top: 326, left: 50 });
  });
  test('near the right edge its right side stays 8 px inside', () => {
    expect(placeCard({ top: 100, bottom: 120, left: 900 }, view).left).toBe(712);
  });
});
