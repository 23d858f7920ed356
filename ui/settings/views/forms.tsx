// The shared forms of the settings tabs: the page heading, cards and the
// switch row.
import type { ReactNode } from 'react';

export function TabPage({ title, description, children }: { title: ReactNode; description: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex flex-col gap-5">
      <div>
        <h2 className="text-[20px] font-bold text-text-primary">{title}</h2>
        <p className="mt-1 text-[14px] text-text-muted">{description}</p>
      </div>
      {children}
    </div>
  );
}

export function Card({ title, children }: { title?: ReactNode; children?: ReactNode }) {
  return (
    <section className="rounded-lg bg-bg-secondary p-5">
      {title !== undefined && <h3 className="mb-3 text-[11px] font-bold uppercase tracking-wide text-text-muted">{title}</h3>}
      {children}
    </section>
  );
}

export function Divider() {
  return <div className="my-3 h-px bg-bg-active" />;
}

export interface ToggleRowProps {
  label: ReactNode;
  description?: ReactNode;
  checked: boolean;
  onChange(checked: boolean): void;
}

export function ToggleRow({ label, description, checked, onChange }: ToggleRowProps) {
  return (
    <div className="flex items-center justify-between gap-4">
      <div className="min-w-0">
        <div className="text-[14px] font-medium text-text-primary">{label}</div>
        {description !== undefined && <div className="text-[12px] text-text-muted">{description}</div>}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={typeof label === 'string' ? label : undefined}
        onClick={() => onChange(!checked)}
        className={`relative h-6 w-11 shrink-0 rounded-full transition-colors ${checked ? 'bg-green' : 'bg-bg-active'}`}
      >
        <span className={`absolute top-0.5 h-5 w-5 rounded-full bg-white transition-all ${checked ? 'left-[22px]' : 'left-0.5'}`} />
      </button>
    </div>
  );
}

/** A choice button; the chosen one has the accent border. */
export function ChoiceButton({
  active,
  onClick,
  children,
  className = '',
  label,
}: {
  active: boolean;
  onClick(): void;
  children?: ReactNode;
  className?: string;
  label?: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      aria-label={label}
      onClick={onClick}
      className={`rounded-lg border-2 bg-bg-tertiary p-3 text-text-primary ${active ? 'border-accent' : 'border-transparent hover:border-bg-active'} ${className}`}
    >
      {children}
    </button>
  );
}
