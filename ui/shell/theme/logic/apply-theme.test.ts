import { describe, expect, test } from 'vitest';
import { applyTheme, type StyleTarget } from './apply-theme';
import { COLOR_PROPERTIES, cssUrl, rootFontSize, themeTable } from './theme-table';

class FakeStyle implements StyleTarget {
  values = new Map<string, string>();
  setProperty(name: string, value: string) {
    this.values.set(name, value);
  }
  removeProperty(name: string) {
    const old = this.values.get(name) ?? '';
    this.values.delete(name);
    return old;
  }
}

const ACCENT_GROUP = ['--color-accent', '--color-accent-hover', '--color-green', '--color-yellow', '--color-red'];

describe('applyTheme', () => {
  test('switching from vexlorinshell to dark removes the properties dark does not set', () => {
    const style = new FakeStyle();
    style.setProperty('--unrelated', 'kept');
    applyTheme(style, 'vexlorinshell');
    expect(style.values.get('--color-bg-primary')).toBe('#17242e');
    expect(style.values.get('--color-accent')).toBe('#52b8ac');

    applyTheme(style, 'dark');
    expect(style.values.get('--color-bg-primary')).toBe('#313338');
    for (const property of ACCENT_GROUP) expect(style.values.has(property)).toBe(false);
    expect(style.values.get('--unrelated')).toBe('kept');
  });

  test.each([
    ['an unknown id', 'no-such-theme', themeTable.dark],
    ['darkBlue, with a palette of its own', 'darkBlue', themeTable.darkBlue],
  ])('%s', (_, id, colors) => {
    const style = new FakeStyle();
    applyTheme(style, id);
    expect(Object.fromEntries(style.values)).toEqual(colors);
  });

  test('darkBlue is drawn from its tile colours and differs from dark', () => {
    expect(themeTable.darkBlue).toMatchObject({
      '--color-bg-primary': '#1e2433',
      '--color-bg-secondary': '#161a26',
      '--color-accent': '#3b82f6',
    });
    expect(themeTable.darkBlue).not.toEqual(themeTable.dark);
  });

  test('every theme sets only known properties and every background and text colour', () => {
    for (const colors of Object.values(themeTable)) {
      for (const key of Object.keys(colors)) expect(COLOR_PROPERTIES).toContain(key);
      for (const key of COLOR_PROPERTIES.slice(0, 11)) expect(colors[key]).toMatch(/^#[0-9a-f]{6}$/);
    }
  });
});

describe('root values', () => {
  test.each([
    ['small', '14px'],
    ['normal', '16px'],
    ['large', '18px'],
    ['huge', '16px'],
  ])('font size %s → %s', (size, px) => {
    expect(rootFontSize(size)).toBe(px);
  });

  test.each([
    ['https://example.org/a.jpg', 'url("https://example.org/a.jpg")'],
    ['https://example.org/a b(1).jpg', 'url("https://example.org/a b(1).jpg")'],
    ['x") ; background: red', 'url("x\\") ; background: red")'],
  ])('background %s', (address, value) => {
    expect(cssUrl(address)).toBe(value);
  });
});
