import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../primitives/modal';
import { useSettingsStore, type FontSize } from '../stores/settings-store';
import { askForNotifications } from './logic/notification-permission';

const THEME_CHOICES = [
  { value: 'dark', label: 'theme.dark' },
  { value: 'light', label: 'theme.light' },
  { value: 'midnight', label: 'theme.midnight' },
] as const;

const FONT_CHOICES = [
  { value: 'small', label: 'onboarding.fontSmall' },
  { value: 'normal', label: 'onboarding.fontNormal' },
  { value: 'large', label: 'onboarding.fontLarge' },
] as const;

const TITLES = ['onboarding.welcomeToVexlorin', 'onboarding.appearance', 'onboarding.notifications'] as const;
const STEPS = TITLES.length;

function Chip({ pressed, onClick, children }: { pressed: boolean; onClick(): void; children: string }) {
  return (
    <button
      type="button"
      aria-pressed={pressed}
      onClick={onClick}
      className={
        pressed
          ? 'rounded-md border border-accent bg-accent/10 px-3 py-1.5 text-sm text-text-primary'
          : 'rounded-md border border-bg-active px-3 py-1.5 text-sm text-text-secondary hover:text-text-primary'
      }
    >
      {children}
    </button>
  );
}

function Heading({ children }: { children: string }) {
  return <h3 className="mb-2 text-xs font-bold text-text-muted uppercase">{children}</h3>;
}

/** The three-step first-run dialog. Finishing or closing it ends it for good. */
export function OnboardingWizard() {
  const { t } = useTranslation();
  const [step, setStep] = useState(0);
  const [status, setStatus] = useState<string | null>(null);
  const theme = useSettingsStore((s) => s.theme);
  const fontSize = useSettingsStore((s) => s.fontSize);
  const settings = useSettingsStore.getState;

  const finish = () => settings().setOnboardingCompleted(true);

  const enableNotifications = async () => {
    const outcome = await askForNotifications(typeof Notification === 'undefined' ? undefined : Notification);
    if (outcome.enable !== null) settings().setEnableNotifications(outcome.enable);
    setStatus(outcome.message);
  };

  const skip = () => {
    settings().setEnableNotifications(false);
    setStatus('onboarding.notificationsSkipped');
  };

  return (
    <Modal title={t(TITLES[step])} onClose={finish}>
      <p className="mb-3 text-right text-xs text-text-muted">{t('settings.currentStep', { current: step + 1, total: STEPS })}</p>
      {step === 0 && (
        <div className="flex flex-col gap-3 text-sm text-text-secondary">
          <p>{t('onboarding.setupDescription')}</p>
          <ul className="list-disc pl-5">
            <li>{t('onboarding.setupList1')}</li>
            <li>{t('onboarding.setupList2')}</li>
            <li>{t('onboarding.setupList3')}</li>
          </ul>
        </div>
      )}
      {step === 1 && (
        <div className="flex flex-col gap-4">
          <div>
            <Heading>{t('onboarding.theme')}</Heading>
            <div className="flex flex-wrap gap-2">
              {THEME_CHOICES.map((c) => (
                <Chip key={c.value} pressed={theme === c.value} onClick={() => settings().setTheme(c.value)}>
                  {t(c.label)}
                </Chip>
              ))}
            </div>
          </div>
          <div>
            <Heading>{t('onboarding.fontSize')}</Heading>
            <div className="flex flex-wrap gap-2">
              {FONT_CHOICES.map((c) => (
                <Chip key={c.value} pressed={fontSize === c.value} onClick={() => settings().setFontSize(c.value as FontSize)}>
                  {t(c.label)}
                </Chip>
              ))}
            </div>
          </div>
        </div>
      )}
      {step === 2 && (
        <div className="flex flex-col gap-3 text-sm text-text-secondary">
          <p>{t('onboarding.notificationsDescription')}</p>
          <div className="flex gap-2">
            <button
              type="button"
              onClick={() => void enableNotifications()}
              className="rounded-sm bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover"
            >
              {t('onboarding.enableNotifications')}
            </button>
            <button
              type="button"
              onClick={skip}
              className="rounded-sm border border-bg-active px-3 py-1.5 text-sm text-text-secondary hover:text-text-primary"
            >
              {t('onboarding.skip')}
            </button>
          </div>
        </div>
      )}
      {step === 2 && status && (
        <p className="mt-2 text-xs text-text-muted" role="status">
          {t(status)}
        </p>
      )}
      <div className="mt-5 flex items-center justify-between">
        <button
          type="button"
          disabled={step === 0}
          onClick={() => setStep((s) => s - 1)}
          className="rounded-sm px-3 py-1.5 text-sm text-text-secondary hover:text-text-primary disabled:opacity-40"
        >
          {t('onboarding.back')}
        </button>
        {step < STEPS - 1 ? (
          <button
            type="button"
            onClick={() => setStep((s) => s + 1)}
            className="rounded-sm bg-accent px-4 py-1.5 text-sm font-medium text-white hover:bg-accent-hover"
          >
            {t('onboarding.next')}
          </button>
        ) : (
          <button type="button" onClick={finish} className="rounded-sm bg-accent px-4 py-1.5 text-sm font-medium text-white hover:bg-accent-hover">
            {t('onboarding.finishSetup')}
          </button>
        )}
      </div>
    </Modal>
  );
}
