// The read receipts of the timeline: while the user may send them, the page
// is visible and the view is at the bottom, the newest event of the room
// that the homeserver knows is receipted whenever the list changes, and the
// newest row more than half in view is receipted as the user scrolls.

import { useCallback, useEffect, useRef, type RefObject } from 'react';
import type { ChatMessage } from '../types';
import { getClient } from '@/session';
import { readToEnd, readUpTo } from '../read-receipts';

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

export interface TimelineReceipts {
  /** Receipts the newest event of the room, if the user can see it. */
  listReceipt(): void;
  /** Watches a drawn row for the receipt of what is in view. */
  observeRow(element: HTMLElement): void;
  unobserveRow(element: HTMLElement): void;
}

export function useTimelineReceipts(
  roomId: string,
  messages: readonly ChatMessage[],
  sendReceipts: boolean,
  paneRef: RefObject<HTMLDivElement | null>,
  rows: ReadonlyMap<string, HTMLElement>,
  nearBottom: RefObject<boolean>,
): TimelineReceipts {
  const lastReceipted = useRef<string | null>(null);
  const observer = useRef<IntersectionObserver | null>(null);
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const receiptsRef = useRef(sendReceipts);
  receiptsRef.current = sendReceipts;

  const maySendReceipts = useCallback(() => receiptsRef.current && pageVisible() && nearBottom.current, [nearBottom]);

  /**
   * A receipt for the newest event of the room's timeline that the homeserver
   * knows, once the user can see it: whatever changed (a new message, an
   * edit or a reaction that adds no row).
   */
  const listReceipt = useCallback(() => {
    if (!maySendReceipts() || messagesRef.current.length === 0) return;
    const client = getClient();
    const room = client?.getRoom(roomId);
    if (!client || !room) return;
    lastReceipted.current = readToEnd(client, room, true, lastReceipted.current) ?? lastReceipted.current;
  }, [maySendReceipts, roomId]);

  useEffect(() => {
    listReceipt();
  }, [listReceipt, messages, sendReceipts]);

  useEffect(() => {
    const onVisibility = () => {
      if (pageVisible()) listReceipt();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [listReceipt]);

  useEffect(() => {
    const client = getClient();
    const room = client?.getRoom(roomId);
    const root = paneRef.current;
    if (!sendReceipts || !client || !room || !root || typeof IntersectionObserver === 'undefined') return;
    const io = new IntersectionObserver(
      (entries) => {
        if (!maySendReceipts()) return;
        // Of the rows now more than half in view, the newest one is receipted.
        const list = messagesRef.current;
        let newest = -1;
        for (const e of entries) {
          if (!e.isIntersecting || e.intersectionRatio <= 0.5) continue;
          const id = (e.target as HTMLElement).dataset.eventId;
          const at = id ? list.findLastIndex((m) => m.eventId === id) : -1;
          if (at > newest) newest = at;
        }
        if (newest < 0) return;
        const id = list[newest].eventId;
        const previous = lastReceipted.current;
        if (id === previous) return;
        // Never back from a later receipt (which may be for an event that is not a row, such as an edit).
        const events = room.getLiveTimeline().getEvents();
        const at = (eventId: string) => events.findLastIndex((e) => e.getId() === eventId);
        if (previous && at(id) <= at(previous)) return;
        lastReceipted.current = id;
        readUpTo(client, room.findEventById(id), true);
      },
      { root, threshold: 0.5 },
    );
    observer.current = io;
    for (const el of rows.values()) io.observe(el);
    return () => {
      io.disconnect();
      if (observer.current === io) observer.current = null;
    };
  }, [maySendReceipts, paneRef, roomId, rows, sendReceipts]);

  const observeRow = useCallback((element: HTMLElement) => observer.current?.observe(element), []);
  const unobserveRow = useCallback((element: HTMLElement) => observer.current?.unobserve(element), []);

  return { listReceipt, observeRow, unobserveRow };
}
