// The shortcode list above the composer's input: custom matches first, then built-in ones.
import { Emoji } from '@/shell/primitives/emoji';
import type { ShortcodeEmoji } from '../logic/emoji-data';
import { CustomEmojiImage } from './custom-emoji-image';

interface Props {
  emoji: readonly ShortcodeEmoji[];
  custom: readonly { shortcode: string; mxcUrl: string }[];
  selectedIdx: number;
  onApply(index: number): void;
}

export function EmojiAutocomplete({ emoji, custom, selectedIdx, onApply }: Props) {
  if (emoji.length === 0 && custom.length === 0) return null;
  const row = (idx: number, picture: React.ReactNode, label: string) => (
    <button
      key={idx}
      type="button"
      data-autocomplete-row={idx}
      className={`flex w-full items-center gap-2 rounded px-2 py-1 text-left text-sm ${idx === selectedIdx ? 'bg-bg-active text-text-primary' : 'text-text-secondary hover:bg-bg-hover'}`}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => onApply(idx)}
    >
      {picture}
      <span>{label}</span>
    </button>
  );
  return (
    <div className="rounded-t-lg bg-bg-secondary p-1" data-emoji-autocomplete="">
      {custom.length > 0 && (
        <>
          <div className="px-2 py-1 text-xs font-semibold uppercase text-text-muted">Custom Emoji</div>
          {custom.map((c, i) => row(i, <CustomEmojiImage mxcUrl={c.mxcUrl} shortcode={c.shortcode} size={20} />, `:${c.shortcode}:`))}
        </>
      )}
      {custom.length > 0 && emoji.length > 0 && <div className="my-1 h-px bg-bg-active" />}
      {emoji.length > 0 && (
        <>
          <div className="px-2 py-1 text-xs font-semibold uppercase text-text-muted">Emoji</div>
          {emoji.map((e, i) => row(custom.length + i, <Emoji emoji={e.emoji} size={20} />, `:${e.name}:`))}
        </>
      )}
    </div>
  );
}
