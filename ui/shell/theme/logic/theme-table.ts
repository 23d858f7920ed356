// The colour themes: values for the sixteen colour properties of the root.

export const COLOR_PROPERTIES = [
  '--color-bg-primary',
  '--color-bg-secondary',
  '--color-bg-tertiary',
  '--color-bg-floating',
  '--color-bg-input',
  '--color-bg-hover',
  '--color-bg-active',
  '--color-text-primary',
  '--color-text-secondary',
  '--color-text-muted',
  '--color-text-link',
  '--color-accent',
  '--color-accent-hover',
  '--color-green',
  '--color-yellow',
  '--color-red',
] as const;

export type ColorProperty = (typeof COLOR_PROPERTIES)[number];
export type ThemeColors = Partial<Record<ColorProperty, string>>;

const base = (
  bgPrimary: string,
  bgSecondary: string,
  bgTertiary: string,
  bgFloating: string,
  bgInput: string,
  bgHover: string,
  bgActive: string,
  textPrimary: string,
  textSecondary: string,
  textMuted: string,
  textLink: string,
): ThemeColors => ({
  '--color-bg-primary': bgPrimary,
  '--color-bg-secondary': bgSecondary,
  '--color-bg-tertiary': bgTertiary,
  '--color-bg-floating': bgFloating,
  '--color-bg-input': bgInput,
  '--color-bg-hover': bgHover,
  '--color-bg-active': bgActive,
  '--color-text-primary': textPrimary,
  '--color-text-secondary': textSecondary,
  '--color-text-muted': textMuted,
  '--color-text-link': textLink,
});

// A property a theme does not set shows the stylesheet's default.
export const themeTable: Readonly<Record<string, ThemeColors>> = {
  dark: base('#313338', '#2b2d31', '#1e1f22', '#111214', '#383a40', '#35373c', '#404249', '#f2f3f5', '#b5bac1', '#949ba4', '#00a8fc'),
  midnight: base('#0e0e12', '#0a0a0e', '#060608', '#040405', '#1a1a22', '#151519', '#1e1e28', '#e0e0e8', '#a0a0b0', '#70708a', '#00a8fc'),
  light: base('#ffffff', '#f2f3f5', '#e3e5e8', '#ffffff', '#e3e5e8', '#ebedef', '#d4d7dc', '#060607', '#4e5058', '#80848e', '#006ce7'),
  grape: base('#2a1e35', '#231a2e', '#1a1224', '#140e1c', '#352840', '#32253e', '#3d2e4a', '#f0eaf5', '#bfb0d0', '#8a7a9e', '#c084fc'),
  darkGreen: base('#1e3323', '#162816', '#0f1f0f', '#0a180a', '#2a3d2e', '#243828', '#2e4534', '#e8f5e9', '#a5d6a7', '#81c784', '#4ade80'),
  darkOrange: base('#332013', '#261b12', '#1a130c', '#140e08', '#3d2e1f', '#382918', '#45301a', '#fff3e6', '#ffcc99', '#e6994d', '#fb923c'),
  darkRed: base('#331e1e', '#261616', '#1a0f0f', '#140a0a', '#3d2626', '#382020', '#452626', '#fce8e8', '#f0a0a0', '#d97373', '#f87171'),
  // Built around the background, sidebar and accent of its settings tile.
  darkBlue: {
    ...base('#1e2433', '#161a26', '#10131c', '#0b0d14', '#2a3144', '#252c3e', '#2f3850', '#e8eefa', '#aab8d4', '#7d8aa6', '#60a5fa'),
    '--color-accent': '#3b82f6',
    '--color-accent-hover': '#2563eb',
  },
  darkDravn: {
    ...base('#1a1614', '#131110', '#0d0b09', '#0a0807', '#262220', '#221d1a', '#2e2824', '#f5ede4', '#c4b5a5', '#8a7d6e', '#6a9e6a'),
    '--color-accent': '#7ab87a',
    '--color-accent-hover': '#5a9a5a',
    '--color-green': '#7ab87a',
    '--color-yellow': '#d4a84b',
    '--color-red': '#c45a4a',
  },
  vexlorinshell: {
    ...base('#17242e', '#111c24', '#0b141b', '#081016', '#20303c', '#1b2a34', '#253744', '#e9f2f6', '#a9c0cc', '#6e8896', '#52b8ac'),
    '--color-accent': '#52b8ac',
    '--color-accent-hover': '#3fa094',
    '--color-green': '#6fbf8f',
    '--color-yellow': '#d4a84b',
    '--color-red': '#c9564a',
  },
};

export const FALLBACK_THEME = 'dark';

export function themeColors(id: string): ThemeColors {
  return Object.prototype.hasOwnProperty.call(themeTable, id) ? themeTable[id] : themeTable[FALLBACK_THEME];
}

export function colorSchemeFor(id: string): 'light' | 'dark' {
  return id === 'light' ? 'light' : 'dark';
}

export const fontSizeTable: Readonly<Record<string, string>> = {
  small: '14px',
  normal: '16px',
  large: '18px',
};

export function rootFontSize(size: string): string {
  return Object.prototype.hasOwnProperty.call(fontSizeTable, size) ? fontSizeTable[size] : '16px';
}

/**
 * A CSS url() value for an image address, quoted and escaped so that an
 * address with blanks, quotes or parentheses stays one intact value.
 */
export function cssUrl(address: string): string {
  const escaped = address.replace(/[\\"]/g, (c) => `\\${c}`).replace(/[\n\r\f]/g, (c) => `\\${c.charCodeAt(0).toString(16)} `);
  return `url("${escaped}")`;
}
