import { useEffect, useId, useLayoutEffect, useRef, useState } from 'react';
import { useEscapeLayer } from './escape-layer';

export interface SelectOption {
  value: string;
  label: string;
}

export interface ThemedSelectProps {
  value: string;
  options: readonly SelectOption[];
  onChange(value: string): void;
  className?: string;
  title?: string;
  placeholder?: string;
}

export function ThemedSelect({ value, options, onChange, className = '', title, placeholder }: ThemedSelectProps) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const listId = useId();
  const chosen = options.find((o) => o.value === value);

  useEffect(() => {
    if (!open) return;
    const onPress = (e: MouseEvent) => {
      if (root.current && !root.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', onPress);
    return () => document.removeEventListener('mousedown', onPress);
  }, [open]);
  useEscapeLayer(() => setOpen(false), { open });

  useLayoutEffect(() => {
    if (!open) return;
    const selected = list.current?.querySelector<HTMLElement>('[aria-selected="true"]');
    selected?.scrollIntoView?.({ block: 'nearest' });
  }, [open]);

  return (
    <div ref={root} className={`relative ${className}`.trim()} title={title}>
      <button
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between gap-2 rounded-sm border border-bg-active bg-bg-input px-3 py-2 text-left text-sm text-text-primary outline-none hover:border-text-muted/50 focus:ring-2 focus:ring-accent"
      >
        <span className={chosen ? 'truncate' : 'truncate text-text-muted'}>{chosen ? chosen.label : (placeholder ?? 'Select...')}</span>
        <svg
          viewBox="0 0 12 12"
          className={`size-3 shrink-0 text-text-muted transition-transform ${open ? 'rotate-180' : ''}`}
          aria-hidden="true"
          fill="none"
          stroke="currentColor"
          strokeWidth={1.5}
        >
          <path d="M2.5 4.5 6 8l3.5-3.5" strokeLinecap="round" strokeLinejoin="round" />
        </svg>
      </button>
      {open && (
        <ul
          ref={list}
          id={listId}
          role="listbox"
          className="absolute top-full right-0 left-0 z-50 mt-1 max-h-52 overflow-y-auto rounded-md border border-bg-active bg-bg-floating py-1 shadow-lg"
        >
          {options.map((option) => {
            const selected = option.value === value;
            return (
              <li
                key={option.value}
                role="option"
                aria-selected={selected}
                onClick={() => {
                  onChange(option.value);
                  setOpen(false);
                }}
                className={
                  selected
                    ? 'flex cursor-pointer items-center justify-between bg-accent/20 px-3 py-1.5 text-sm text-text-primary'
                    : 'flex cursor-pointer items-center justify-between px-3 py-1.5 text-sm text-text-secondary hover:bg-bg-hover hover:text-text-primary'
                }
              >
                <span className="truncate">{option.label}</span>
                {selected && (
                  <svg
                    viewBox="0 0 12 12"
                    className="size-3 shrink-0 text-accent"
                    aria-hidden="true"
                    fill="none"
                    stroke="currentColor"
                    strokeWidth={1.75}
                  >
                    <path d="M2.5 6.5 5 9l4.5-5.5" strokeLinecap="round" strokeLinejoin="round" />
                  </svg>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
