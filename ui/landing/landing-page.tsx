// The start page a plain browser shows at "/" to visitors who are not signed
// in. This is its placeholder; the landing page proper replaces this module.
import { useTranslation } from 'react-i18next';
import { LogoMark } from '../shell/primitives/logo-mark';

export default function LandingPage() {
  const { t } = useTranslation();
  return (
    <div className="flex h-screen w-screen flex-col items-center justify-center gap-4 bg-bg-tertiary" data-page="landing">
      <LogoMark className="size-16 text-accent" />
      <h1 className="text-2xl font-semibold text-text-primary">{t('app.name')}</h1>
    </div>
  );
}
