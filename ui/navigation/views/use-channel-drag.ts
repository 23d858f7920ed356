// The channel sidebar's drag controller: managers reorder channels within and
// between sections, and whole sections, with the mouse. Targets are found by
// the pointer's height alone, inside the sidebar's scrolling area, so moving
// sideways out of the sidebar keeps the target.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import type { Category } from '@/sync/types';
import { useCategoryStore } from '@/sync';
import { useChannelOrderStore } from '../channel-order-store';
import { dropChannel, dropSection, type DropTarget } from '../logic/channel-order';

export const DRAG_THRESHOLD = 5;

export interface DragInput {
  spaceId: string | null;
  categories: readonly Category[];
  /** Every section id of the space, in order. */
  sectionOrder: readonly string[];
  /** The shown sections' room ids as shown, in the shown order. */
  shown: readonly { id: string; roomIds: readonly string[] }[];
}

interface Pending {
  type: 'channel' | 'section';
  id: string;
  source: string;
  startY: number;
  started: boolean;
}

const spans = (el: Element, y: number) => {
  const box = el.getBoundingClientRect();
  return y >= box.top && y <= box.bottom ? box : null;
};

/** The drop target of a channel at height y: a row, else an empty-section hint, else a section's end. */
export function channelTargetAt(container: HTMLElement, y: number): DropTarget | null {
  for (const row of container.querySelectorAll<HTMLElement>('[data-channel-id][data-channel-cat]')) {
    const box = spans(row, y);
    if (!box) continue;
    const index = Number(row.dataset.channelIdx ?? 0);
    return { catId: row.dataset.channelCat ?? '', index: y < box.top + box.height / 2 ? index : index + 1 };
  }
  for (const hint of container.querySelectorAll<HTMLElement>('[data-empty-section]')) {
    if (spans(hint, y)) return { catId: hint.dataset.emptySection ?? '', index: 0 };
  }
  for (const block of container.querySelectorAll<HTMLElement>('[data-section-id]')) {
    if (spans(block, y)) return { catId: block.dataset.sectionId ?? '', index: Number(block.dataset.sectionCount ?? 0) };
  }
  return null;
}

/** The drop index of a section at height y. */
export function sectionTargetAt(container: HTMLElement, y: number): number | null {
  for (const block of container.querySelectorAll<HTMLElement>('[data-section-id]')) {
    const box = spans(block, y);
    if (!box) continue;
    const index = Number(block.dataset.sectionIdx ?? 0);
    return y < box.top + box.height / 2 ? index : index + 1;
  }
  return null;
}

/** After a drag, the click that the release would cause is swallowed. */
function swallowNextClick(): void {
  const stop = (e: MouseEvent) => {
    e.stopPropagation();
    e.preventDefault();
  };
  window.addEventListener('click', stop, { capture: true, once: true });
  setTimeout(() => window.removeEventListener('click', stop, { capture: true }), 0);
}

export function useChannelDragAndDrop(input: DragInput) {
  const scrollContainerRef = useRef<HTMLDivElement>(null);
  const [draggingId, setDraggingId] = useState<string | null>(null);
  const [draggingSectionId, setDraggingSectionId] = useState<string | null>(null);
  const [dragOverTarget, setDragOverTarget] = useState<DropTarget | null>(null);
  const [sectionDropIndex, setSectionDropIndex] = useState<number | null>(null);
  const pending = useRef<Pending | null>(null);
  const latest = useRef(input);
  latest.current = input;
  // The targets as the last move found them, read at the release.
  const target = useRef<{ channel: DropTarget | null; section: number | null }>({ channel: null, section: null });

  const handleChannelMouseDown = useCallback((e: ReactMouseEvent, roomId: string, sectionId: string) => {
    if (e.button !== 0) return;
    e.preventDefault();
    pending.current = { type: 'channel', id: roomId, source: sectionId, startY: e.clientY, started: false };
  }, []);

  const handleSectionMouseDown = useCallback((e: ReactMouseEvent, sectionId: string) => {
    if (e.button !== 0) return;
    const target = e.target as HTMLElement;
    if (target.closest('button, input, span[title]')) return;
    pending.current = { type: 'section', id: sectionId, source: '', startY: e.clientY, started: false };
  }, []);

  useEffect(() => {
    const move = (e: MouseEvent) => {
      const p = pending.current;
      if (!p) return;
      if (!p.started) {
        if (Math.abs(e.clientY - p.startY) < DRAG_THRESHOLD) return;
        p.started = true;
        if (p.type === 'channel') setDraggingId(p.id);
        else setDraggingSectionId(p.id);
      }
      const container = scrollContainerRef.current;
      if (!container) return;
      if (p.type === 'channel') {
        target.current.channel = channelTargetAt(container, e.clientY);
        setDragOverTarget(target.current.channel);
      } else {
        target.current.section = sectionTargetAt(container, e.clientY);
        setSectionDropIndex(target.current.section);
      }
    };
    const up = () => {
      const p = pending.current;
      if (!p) return;
      pending.current = null;
      if (p.started) {
        swallowNextClick();
        drop(p);
      }
      target.current = { channel: null, section: null };
      setDraggingId(null);
      setDraggingSectionId(null);
      setDragOverTarget(null);
      setSectionDropIndex(null);
    };
    const drop = (p: Pending) => {
      const inp = latest.current;
      const { channel, section: index } = target.current;
      const space = inp.spaceId;
      if (!space) return;
      if (p.type === 'channel') {
        if (!channel) return;
        const shown = Object.fromEntries(inp.shown.map((s) => [s.id, s.roomIds]));
        const result = dropChannel(p.id, p.source, channel, inp.categories, shown);
        if (result?.kind === 'local') useChannelOrderStore.getState().setOrder(space, result.type, result.order);
        else if (result?.kind === 'shared') void useCategoryStore.getState().saveCategories(space, result.categories);
        return;
      }
      if (index === null) return;
      const order = dropSection(
        inp.sectionOrder,
        inp.shown.map((s) => s.id),
        p.id,
        index,
      );
      if (order) void useCategoryStore.getState().saveSectionOrder(space, order);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
    return () => {
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
  }, []);

  return {
    scrollContainerRef,
    draggingId,
    draggingSectionId,
    dragOverTarget,
    sectionDropIndex,
    handleChannelMouseDown,
    handleSectionMouseDown,
  };
}

export type ChannelDragController = ReturnType<typeof useChannelDragAndDrop>;
