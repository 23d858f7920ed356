// The notices the layout shows in its corner: failures of operations that
// have no error line of their own (an invite that could not be accepted, a
// message that could not be pinned). Each disappears after a while or when
// dismissed; a few at most are kept, the newest last.
import { create } from 'zustand';

export interface Notice {
  id: number;
  text: string;
}

/** At most this many notices show at once; a new one pushes out the oldest. */
export const NOTICE_LIMIT = 4;
/** A notice disappears this long after it was shown (or shown again). */
export const NOTICE_MS = 6_000;
/** Longer texts (a server's error message is not ours to bound) are cut. */
export const NOTICE_MAX_CHARS = 300;

interface NoticeState {
  notices: readonly Notice[];
  /** Shows the text; the same text as a notice on show is not repeated but shown for longer. */
  notify(text: string): void;
  dismiss(id: number): void;
  resetState(): void;
}

let nextId = 1;
const timers = new Map<number, ReturnType<typeof setTimeout>>();

function clip(text: string): string {
  const chars = [...text.trim()];
  return chars.length > NOTICE_MAX_CHARS ? `${chars.slice(0, NOTICE_MAX_CHARS - 1).join('')}…` : chars.join('');
}

export const useNoticeStore = create<NoticeState>()((set, get) => {
  const stopTimer = (id: number) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
  };
  const startTimer = (id: number) => {
    stopTimer(id);
    timers.set(
      id,
      setTimeout(() => get().dismiss(id), NOTICE_MS),
    );
  };
  return {
    notices: [],
    notify: (raw) => {
      const text = clip(raw);
      if (!text) return;
      const same = get().notices.find((n) => n.text === text);
      if (same) {
        startTimer(same.id);
        return;
      }
      const notice = { id: nextId++, text };
      const kept = [...get().notices, notice];
      const dropped = kept.splice(0, Math.max(0, kept.length - NOTICE_LIMIT));
      for (const n of dropped) stopTimer(n.id);
      set({ notices: kept });
      startTimer(notice.id);
    },
    dismiss: (id) => {
      stopTimer(id);
      if (get().notices.some((n) => n.id === id)) set({ notices: get().notices.filter((n) => n.id !== id) });
    },
    resetState: () => {
      for (const id of timers.keys()) stopTimer(id);
      set({ notices: [] });
    },
  };
});

/** Shows a notice; callable outside React. */
export function notify(text: string): void {
  useNoticeStore.getState().notify(text);
}
