// The tab row of the settings dialogs; the active tab underlined in the accent colour.
import { useTranslation } from 'react-i18next';

interface Props<Id extends string> {
  tabs: readonly { id: Id; label: string }[];
  active: Id;
  onSelect(id: Id): void;
}

export function SettingsTabs<Id extends string>({ tabs, active, onSelect }: Props<Id>) {
  const { t } = useTranslation();
  return (
    <div className="mb-4 flex gap-4 border-b border-bg-active" role="tablist">
      {tabs.map((tab) => (
        <button
          key={tab.id}
          type="button"
          role="tab"
          aria-selected={tab.id === active}
          onClick={() => onSelect(tab.id)}
          className={`-mb-px border-b-2 px-1 pb-2 text-sm font-medium ${tab.id === active ? 'border-accent text-text-primary' : 'border-transparent text-text-muted hover:text-text-secondary'}`}
          data-settings-dialog-tab={tab.id}
        >
          {t(tab.label)}
        </button>
      ))}
    </div>
  );
}
