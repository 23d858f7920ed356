// Stand-ins that the conversation's seams hand out until their owners land:
// the message content drawn as plain text, and a plain input for thread replies.

import type { RefObject } from 'react';
export interface MessageContentProps {
  body: string;
  formattedBody: string | null;
  type: string;
  url: string | null;
  geoUri: string | null;
  info: Record<string, unknown> | null;
  file: Record<string, unknown> | null;
  roomId: string;
}

// Stand-in for `MessageContent` of the message rendering: the body as plain text.
export function MessageContent({ body }: MessageContentProps) {
  return (
    <div className="text-sm break-words whitespace-pre-wrap text-text-primary" data-message-content="">
      {body}
    </div>
  );
}

export interface ThreadInputProps {
  value: string;
  placeholder: string;
  disabled: boolean;
  inputRef: RefObject<HTMLInputElement | null>;
  onChange(text: string): void;
  onSend(): void;
  onEscape(): void;
}

// Stand-in for the composer's thread input: a plain text input; Enter without
// Shift sends, Escape closes the thread.
export function ThreadInput({ value, placeholder, disabled, inputRef, onChange, onSend, onEscape }: ThreadInputProps) {
  return (
    <input
      ref={inputRef}
      type="text"
      value={value}
      placeholder={placeholder}
      disabled={disabled}
      className="min-w-0 flex-1 rounded-sm bg-bg-tertiary px-3 py-2 text-sm text-text-primary outline-none disabled:opacity-60"
      onChange={(e) => onChange(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === 'Enter' && !e.shiftKey) {
          e.preventDefault();
          onSend();
        } else if (e.key === 'Escape') onEscape();
      }}
      data-thread-input=""
    />
  );
}
