import { COLOR_PROPERTIES, themeColors } from './theme-table';

/** The part of an element's inline style that theming writes. */
export interface StyleTarget {
  setProperty(name: string, value: string): void;
  removeProperty(name: string): string;
}

/**
 * Writes a theme onto an inline style: properties the theme does not set are
 * removed (so the stylesheet's defaults show), the others set.
 */
export function applyTheme(style: StyleTarget, id: string): void {
  const colors = themeColors(id);
  for (const property of COLOR_PROPERTIES) {
    if (colors[property] === undefined) style.removeProperty(property);
  }
  for (const property of COLOR_PROPERTIES) {
    const value = colors[property];
    if (value !== undefined) style.setProperty(property, value);
  }
}
