// The slash-command palette: shown while the input begins with "/" and has no blank.
import { useEffect, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { EmojiText } from '@/shell/primitives/emoji';
import { matchingCommands } from '../logic/shortcodes';

interface Props {
  inputValue: string;
  onSelect(text: string): void;
  onClose(): void;
}

export function SlashCommandPalette({ inputValue, onSelect, onClose }: Props) {
  const { t } = useTranslation();
  const commands = matchingCommands(inputValue);
  const key = commands.map((c) => c.name).join(' ');
  const [selected, setSelected] = useState(0);
  useEffect(() => setSelected(0), [key]);
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => e.key === 'Escape' && onClose();
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [onClose]);
  if (commands.length === 0) return null;
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setSelected((i) => (i + step + commands.length) % commands.length);
    } else if (e.key === 'Enter' || e.key === 'Tab') {
      e.preventDefault();
      onSelect(commands[Math.min(selected, commands.length - 1)].insert(inputValue));
    }
  };
  return (
    <div className="absolute bottom-full left-0 mb-2 w-64 rounded-lg bg-bg-floating p-1 shadow-xl" data-slash-palette="" onKeyDown={onKeyDown}>
      <div className="px-2 py-1 text-xs font-semibold uppercase text-text-muted">{t('chat.slashCommands')}</div>
      {commands.map((c, i) => (
        <button
          key={c.name}
          type="button"
          data-command={c.name}
          className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left ${i === selected ? 'bg-bg-active' : 'hover:bg-bg-hover'}`}
          onClick={() => onSelect(c.insert(inputValue))}
        >
          <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded bg-bg-input text-sm">
            <EmojiText text={c.icon} emojiSize={16} />
          </span>
          <span className="min-w-0">
            <span className="block text-sm text-text-primary">/{c.name}</span>
            <span className="block truncate text-xs text-text-muted">{c.description}</span>
          </span>
        </button>
      ))}
    </div>
  );
}
