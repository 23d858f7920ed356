import { useEffect, useLayoutEffect, type ReactNode } from 'react';
import { useCustomizationStore } from '../stores/customization-store';
import { useSettingsStore } from '../stores/settings-store';
import { applyTheme } from './logic/apply-theme';
import { colorSchemeFor, cssUrl, rootFontSize } from './logic/theme-table';

/** Keeps the document's root element in step with the appearance settings. */
export function ThemeProvider({ children }: { children?: ReactNode }) {
  const theme = useSettingsStore((s) => s.theme);
  const fontSize = useSettingsStore((s) => s.fontSize);
  const messageDisplay = useSettingsStore((s) => s.messageDisplay);
  const reducedMotion = useSettingsStore((s) => s.reducedMotion);
  const customAccentColor = useCustomizationStore((s) => s.customAccentColor);

  useLayoutEffect(() => {
    const root = document.documentElement;
    applyTheme(root.style, theme);
    root.style.colorScheme = colorSchemeFor(theme);
    if (typeof customAccentColor === 'string' && customAccentColor !== '') {
      root.style.setProperty('--color-accent', customAccentColor);
      root.style.setProperty('--color-accent-hover', customAccentColor);
    }
  }, [theme, customAccentColor]);

  // The chat background is read once; a change shows from the next start.
  useEffect(() => {
    const root = document.documentElement;
    const url = useCustomizationStore.getState().customBackgroundUrl;
    if (url) root.style.setProperty('--chat-bg-image', cssUrl(url));
    else root.style.removeProperty('--chat-bg-image');
  }, []);

  useLayoutEffect(() => {
    const root = document.documentElement;
    root.style.fontSize = rootFontSize(fontSize);
    root.style.setProperty('--chat-font-size', '1rem');
  }, [fontSize]);

  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-display', messageDisplay);
  }, [messageDisplay]);

  useLayoutEffect(() => {
    document.documentElement.setAttribute('data-reduced-motion', reducedMotion ? 'true' : 'false');
  }, [reducedMotion]);

  return <>{children}</>;
}
