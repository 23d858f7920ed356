// Tabs that read and write stored preferences; every control applies at once.
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { useSettingsStore, type FontSize, type Language, type MessageDisplay } from '@/shell/stores/settings-store';
import { useCustomizationStore } from '@/shell/stores/customization-store';
import { accentSwatches, backgroundPhotos, DEFAULT_ACCENT_INPUT, toggledChoice } from '../logic/accent';
import { Card, ChoiceButton, Divider, TabPage, ToggleRow } from './forms';

export function PrivacyTab() {
  const { t } = useTranslation();
  const s = useSettingsStore();
  return (
    <TabPage title={t('settings.privacyAndSafety')} description={t('settings.privacySafetyDesc')}>
      <Card title={t('settings.directMessages')}>
        <ToggleRow
          label={t('settings.allowDmFromAnyone')}
          description={t('settings.allowDmFromAnyoneDesc')}
          checked={s.allowDmFromAnyone}
          onChange={s.setAllowDmFromAnyone}
        />
      </Card>
      <Card title={t('settings.activityPrivacy')}>
        <ToggleRow
          label={t('settings.sendReadReceipts')}
          description={t('settings.sendReadReceiptsDesc')}
          checked={s.sendReadReceipts}
          onChange={s.setSendReadReceipts}
        />
        <Divider />
        <ToggleRow
          label={t('settings.sendTypingIndicators')}
          description={t('settings.sendTypingIndicatorsDesc')}
          checked={s.sendTypingIndicators}
          onChange={s.setSendTypingIndicators}
        />
      </Card>
      <div className="flex gap-3 rounded-lg border border-bg-active bg-bg-secondary p-4">
        <svg
          width={20}
          height={20}
          viewBox="0 0 24 24"
          fill="none"
          stroke="currentColor"
          strokeWidth={2}
          className="shrink-0 text-accent"
          aria-hidden="true"
        >
          <circle cx="12" cy="12" r="10" />
          <path d="M12 16v-4M12 8h.01" />
        </svg>
        <div>
          <div className="text-[14px] font-medium">{t('settings.aboutMatrixPrivacy')}</div>
          <p className="mt-1 text-[13px] text-text-muted">
            Matrix is a federated protocol. Messages you send may be stored on your homeserver and the homeservers of other participants. End-to-end
            encrypted rooms ensure that only participants can read message content.
          </p>
        </div>
      </div>
    </TabPage>
  );
}

export const themeTiles: readonly { id: string; label: string; background: string; sidebar: string; accent: string }[] = [
  { id: 'dark', label: 'Dark', background: '#313338', sidebar: '#2b2d31', accent: '#5865f2' },
  { id: 'midnight', label: 'Midnight', background: '#0e0e12', sidebar: '#0a0a0e', accent: '#5865f2' },
  { id: 'grape', label: 'Grape', background: '#2a1e35', sidebar: '#231a2e', accent: '#9b59b6' },
  { id: 'light', label: 'Light', background: '#ffffff', sidebar: '#f2f3f5', accent: '#5865f2' },
  { id: 'darkGreen', label: 'Dark Green', background: '#1e3323', sidebar: '#162816', accent: '#22c55e' },
  { id: 'darkOrange', label: 'Dark Orange', background: '#332013', sidebar: '#261b12', accent: '#f97316' },
  { id: 'darkRed', label: 'Dark Red', background: '#331e1e', sidebar: '#261616', accent: '#ef4444' },
  { id: 'darkBlue', label: 'Dark Blue', background: '#1e2433', sidebar: '#161a26', accent: '#3b82f6' },
  { id: 'darkDravn', label: 'Dravn', background: '#1a2318', sidebar: '#141c12', accent: '#7eb88a' },
  { id: 'vexlorinshell', label: 'Vexlorinshell', background: '#17242e', sidebar: '#111c24', accent: '#52b8ac' },
];

const DISPLAY_MODES: readonly { id: MessageDisplay; description: string }[] = [
  { id: 'cozy', description: 'Avatars beside messages, more spacing for readability.' },
  { id: 'compact', description: 'Smaller text, no avatars inline, fits more messages.' },
];

function Check() {
  return (
    <svg
      width={14}
      height={14}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={3}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <path d="m5 12 5 5 9-10" />
    </svg>
  );
}

export function AppearanceTab() {
  const { t } = useTranslation();
  const theme = useSettingsStore((s) => s.theme);
  const setTheme = useSettingsStore((s) => s.setTheme);
  const messageDisplay = useSettingsStore((s) => s.messageDisplay);
  const setMessageDisplay = useSettingsStore((s) => s.setMessageDisplay);
  const accent = useCustomizationStore((s) => s.customAccentColor);
  const setAccent = useCustomizationStore((s) => s.setCustomAccentColor);
  const background = useCustomizationStore((s) => s.customBackgroundUrl);
  const setBackground = useCustomizationStore((s) => s.setCustomBackgroundUrl);

  return (
    <TabPage title={t('settings.appearance')} description="Customize the look and feel of Vexlorin.">
      <Card title={t('settings.theme')}>
        <div className="mb-4 grid grid-cols-2 gap-3">
          <ChoiceButton active={theme !== 'light'} onClick={() => setTheme('dark')} className="flex items-center justify-center gap-2 py-4">
            <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
              <path d="M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8z" />
            </svg>
            Dark
          </ChoiceButton>
          <ChoiceButton active={theme === 'light'} onClick={() => setTheme('light')} className="flex items-center justify-center gap-2 py-4">
            <svg width={18} height={18} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
              <circle cx="12" cy="12" r="4" />
              <path d="M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4" />
            </svg>
            Light
          </ChoiceButton>
        </div>
        <div className="grid grid-cols-2 gap-3 md:grid-cols-4">
          {themeTiles.map((tile) => (
            <ChoiceButton key={tile.id} active={theme === tile.id} onClick={() => setTheme(tile.id)} className="p-2" label={tile.label}>
              <div data-theme-tile={tile.id} className="relative h-16 overflow-hidden rounded" style={{ backgroundColor: tile.background }}>
                <div className="absolute inset-y-0 left-0 w-1/4" style={{ backgroundColor: tile.sidebar }} />
                <div className="absolute left-[30%] top-2 flex w-[65%] flex-col gap-1.5">
                  <div className="h-1.5 w-3/4 rounded" style={{ backgroundColor: tile.accent, opacity: 0.6 }} />
                  <div className="h-1.5 w-1/2 rounded bg-white/20" />
                  <div className="h-1.5 w-2/3 rounded bg-white/15" />
                </div>
              </div>
              <div className="mt-2 flex items-center gap-2 text-[13px]">
                <span
                  className="flex h-4 w-4 items-center justify-center rounded-full border-2 border-text-muted text-white"
                  style={theme === tile.id ? { backgroundColor: tile.accent, borderColor: tile.accent } : undefined}
                >
                  {theme === tile.id && <Check />}
                </span>
                {tile.label}
              </div>
            </ChoiceButton>
          ))}
        </div>
      </Card>

      <Card title="Message Display">
        <div className="grid grid-cols-2 gap-3">
          {DISPLAY_MODES.map((mode) => (
            <ChoiceButton key={mode.id} active={messageDisplay === mode.id} onClick={() => setMessageDisplay(mode.id)} className="text-left">
              <div className="mb-2 flex flex-col gap-1" aria-hidden="true">
                {[0, 1].map((i) => (
                  <div key={i} className="flex items-center gap-1.5">
                    {mode.id === 'cozy' && <div className="h-4 w-4 rounded-full bg-bg-active" />}
                    <div className={`rounded bg-bg-active ${mode.id === 'cozy' ? 'h-2 w-2/3' : 'h-1.5 w-3/4'}`} />
                  </div>
                ))}
              </div>
              <div className="text-[14px] font-medium">{mode.id.charAt(0).toUpperCase() + mode.id.slice(1)}</div>
              <div className="text-[12px] text-text-muted">{mode.description}</div>
            </ChoiceButton>
          ))}
        </div>
      </Card>

      <Card>
        <h3 className="text-[14px] font-medium">Accent-Farbe</h3>
        <p className="mb-3 text-[12px] text-text-muted">Wähle eine eigene Akzentfarbe.</p>
        <div className="flex flex-wrap items-center gap-2">
          {accentSwatches.map((color) => (
            <button
              key={color}
              type="button"
              data-accent-swatch={color}
              aria-pressed={accent === color}
              aria-label={color}
              onClick={() => setAccent(toggledChoice(accent, color))}
              className={`h-9 w-9 rounded-full border-2 ${accent === color ? 'scale-110 border-white' : 'border-transparent'}`}
              style={{ backgroundColor: color }}
            />
          ))}
          <input
            type="color"
            data-accent-input=""
            title={t('settings.customColor')}
            value={accent ?? DEFAULT_ACCENT_INPUT}
            onChange={(e) => setAccent(e.target.value)}
            className="h-9 w-9 cursor-pointer rounded-full border-0 bg-transparent p-0"
          />
        </div>
        {accent && (
          <button type="button" onClick={() => setAccent(null)} className="mt-2 text-[13px] text-text-link hover:underline">
            → Accent-Farbe zurücksetzen
          </button>
        )}
        <Divider />
        <h3 className="text-[14px] font-medium">Hintergrund-Bild</h3>
        <p className="mb-3 text-[12px] text-text-muted">Wähle ein Hintergrund-Bild für den Chat.</p>
        <div className="grid grid-cols-3 gap-2">
          {backgroundPhotos.map((url) => (
            <button
              key={url}
              type="button"
              data-background={url}
              aria-pressed={background === url}
              onClick={() => setBackground(toggledChoice(background, url))}
              className={`relative h-16 overflow-hidden rounded border-2 ${background === url ? 'border-accent' : 'border-transparent'}`}
            >
              <img src={url} alt="Background" className="h-full w-full object-cover" />
              {background === url && (
                <span className="absolute inset-0 flex items-center justify-center bg-black/40 text-white">
                  <Check />
                </span>
              )}
            </button>
          ))}
        </div>
        {background && (
          <button type="button" onClick={() => setBackground(null)} className="mt-2 text-[13px] text-text-link hover:underline">
            → Hintergrund zurücksetzen
          </button>
        )}
      </Card>
    </TabPage>
  );
}

const FONT_SIZES: readonly { id: FontSize; label: string; px: number }[] = [
  { id: 'small', label: 'Small', px: 14 },
  { id: 'normal', label: 'Normal', px: 16 },
  { id: 'large', label: 'Large', px: 18 },
];

export function AccessibilityTab() {
  const { t } = useTranslation();
  const fontSize = useSettingsStore((s) => s.fontSize);
  const setFontSize = useSettingsStore((s) => s.setFontSize);
  const reducedMotion = useSettingsStore((s) => s.reducedMotion);
  const setReducedMotion = useSettingsStore((s) => s.setReducedMotion);
  return (
    <TabPage title={t('settings.accessibility')} description={t('settings.accessibilityDesc')}>
      <Card title={t('settings.fontSize')}>
        <p className="mb-3 text-[12px] text-text-muted">{t('settings.fontSizeDesc')}</p>
        <div className="grid grid-cols-3 gap-3">
          {FONT_SIZES.map((size) => (
            <ChoiceButton key={size.id} active={fontSize === size.id} onClick={() => setFontSize(size.id)} label={size.label}>
              <div style={{ fontSize: size.px }} className="font-bold">
                Aa
              </div>
              <div className="text-[12px] text-text-muted">{size.label}</div>
            </ChoiceButton>
          ))}
        </div>
      </Card>
      <Card title={t('settings.motion')}>
        <ToggleRow
          label={t('settings.reduceMotion')}
          description={t('settings.reduceMotionDesc')}
          checked={reducedMotion}
          onChange={setReducedMotion}
        />
      </Card>
    </TabPage>
  );
}

const LANGUAGES: readonly { id: Language; label: string; flag: string }[] = [
  { id: 'de', label: 'Deutsch', flag: '\u{1F1E9}\u{1F1EA}' },
  { id: 'en', label: 'English', flag: '\u{1F1EC}\u{1F1E7}' },
];

export function LanguageTab() {
  const { t } = useTranslation();
  const language = useSettingsStore((s) => s.language);
  const setLanguage = useSettingsStore((s) => s.setLanguage);
  return (
    <TabPage title={t('settings.language')} description={t('settings.languageDesc')}>
      <Card title={t('settings.language')}>
        <div className="grid grid-cols-2 gap-3">
          {LANGUAGES.map((lang) => (
            <ChoiceButton
              key={lang.id}
              active={language === lang.id}
              onClick={() => setLanguage(lang.id)}
              className="flex items-center gap-3"
              label={lang.label}
            >
              <Emoji emoji={lang.flag} size={20} />
              <span className="text-[14px]">{lang.label}</span>
            </ChoiceButton>
          ))}
        </div>
      </Card>
    </TabPage>
  );
}
