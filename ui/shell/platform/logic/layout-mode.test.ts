import { describe, expect, test } from 'vitest';
import { drawsTitleBar, hidesNativeDecorations, layoutModeFor, platformFromHostAnswer, type Platform } from './layout-mode';

describe('layoutModeFor', () => {
  test.each<[Platform, boolean, 'mobile' | 'desktop']>([
    ['android', false, 'mobile'],
    ['ios', false, 'mobile'],
    ['web', true, 'mobile'],
    ['web', false, 'desktop'],
    ['unknown', true, 'mobile'],
    ['linux', true, 'mobile'],
    ['linux', false, 'desktop'],
    ['macos', true, 'desktop'],
    ['windows', true, 'desktop'],
  ])('%s, narrow %s → %s', (platform, narrow, mode) => {
    expect(layoutModeFor(platform, narrow)).toBe(mode);
  });
});

describe('platform answers and window chrome', () => {
  test.each([
    ['linux', 'linux'],
    ['macos', 'macos'],
    ['freebsd', 'unknown'],
    [42, 'unknown'],
    [null, 'unknown'],
  ])('host answer %j → %s', (answer, platform) => {
    expect(platformFromHostAnswer(answer)).toBe(platform);
  });

  test.each<[Platform, boolean, boolean, boolean]>([
    // platform, hides decorations, title bar on desktop, title bar on mobile
    ['linux', true, true, true],
    ['windows', true, true, true],
    ['macos', false, false, false],
    ['web', false, true, false],
    ['unknown', false, true, false],
    ['android', true, true, false],
  ])('%s', (platform, hides, desktopBar, mobileBar) => {
    expect(hidesNativeDecorations(platform)).toBe(hides);
    expect(drawsTitleBar(platform, 'desktop')).toBe(desktopBar);
    expect(drawsTitleBar(platform, 'mobile')).toBe(mobileBar);
  });
});
