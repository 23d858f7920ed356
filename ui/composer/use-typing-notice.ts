// The typing notice of one composer: sent when the user types (if the
// settings allow it), renewed while typing goes on, and ended after five idle
// seconds, when the input is emptied, at a send, at a switch of rooms and when
// the composer goes away, in the room where the notice began.

import { useCallback, useEffect, useMemo, useRef, type RefObject } from 'react';
import { getClient } from '@/session';
import { useSettingsStore } from '@/shell/stores/settings-store';

export const TYPING_IDLE_MS = 5_000;
export const TYPING_TIMEOUT_MS = 30_000;

export interface TypingNotice {
  /** The input now holds this text. */
  typed(value: string): void;
  /** Ends the notice, if one is on. */
  stop(): void;
}

export function useTypingNotice(roomId: string, roomRef: RefObject<string>): TypingNotice {
  const typing = useRef<{ on: boolean; roomId: string | null }>({ on: false, roomId: null });
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setTyping = useCallback((on: boolean, room: string) => {
    const client = getClient();
    if (!client || typing.current.on === on) return;
    const target = on ? room : (typing.current.roomId ?? room);
    typing.current = { on, roomId: on ? room : typing.current.roomId };
    // Best effort: a lost typing notice runs out on the server by itself.
    client.sendTyping(target, on, on ? TYPING_TIMEOUT_MS : 0).catch(() => {});
  }, []);

  const stop = useCallback(() => {
    if (idleTimer.current) clearTimeout(idleTimer.current);
    idleTimer.current = null;
    if (typing.current.on) setTyping(false, typing.current.roomId ?? roomRef.current);
  }, [roomRef, setTyping]);

  // Another room, or the composer going away, ends the notice where it began.
  useEffect(() => () => stop(), [roomId, stop]);

  const typed = useCallback(
    (value: string) => {
      if (!useSettingsStore.getState().sendTypingIndicators) return;
      if (idleTimer.current) clearTimeout(idleTimer.current);
      idleTimer.current = null;
      if (value) {
        setTyping(true, roomRef.current);
        idleTimer.current = setTimeout(() => {
          idleTimer.current = null;
          setTyping(false, roomRef.current);
        }, TYPING_IDLE_MS);
      } else setTyping(false, roomRef.current);
    },
    [roomRef, setTyping],
  );

  return useMemo(() => ({ typed, stop }), [typed, stop]);
}
