// What the attachment views share: their props, the loading placeholder, the
// failure box, and the slot that loads media only near the visible part of
// the timeline and holds a far row's height.

import { useRef, type MutableRefObject, type ReactNode, type RefObject } from 'react';
import { useNearViewport } from '@/media';

export function stringOf(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

export function Placeholder({ width, height, children, round }: { width: number; height: number; children?: ReactNode; round?: boolean }) {
  return (
    <div
      className={`flex animate-pulse items-center justify-center bg-bg-secondary text-text-muted ${round ? 'rounded-full' : 'rounded-lg'}`}
      style={{ width, height, maxWidth: '100%' }}
      data-media-loading=""
    >
      {children}
    </div>
  );
}

export function FailureBox({ width, height, text }: { width: number; height: number; text: string }) {
  return (
    <div
      className="flex items-center justify-center rounded-lg border border-border bg-bg-secondary text-xs text-text-muted"
      style={{ width, height, maxWidth: '100%' }}
      data-media-failed=""
    >
      {text}
    </div>
  );
}

export interface AttachmentProps {
  url: string;
  body: string;
  info: Record<string, unknown> | null;
  file: Record<string, unknown> | null;
  type: string;
}

// The box an attachment last took, so that a far row holding no media keeps
// its height and the scroll position does not move.
type Box = { width: number; height: number } | null;

export function useMediaSlot(): { ref: RefObject<HTMLDivElement | null>; near: boolean; box: MutableRefObject<Box>; measure: () => void } {
  const ref = useRef<HTMLDivElement>(null);
  const near = useNearViewport(ref);
  const box = useRef<Box>(null);
  const measure = () => {
    const el = ref.current;
    if (el && el.offsetHeight > 0) box.current = { width: el.offsetWidth, height: el.offsetHeight };
  };
  return { ref, near, box, measure };
}

/** A far row's stand-in: the box the media took, or the loading placeholder's size. */
export function HeldBox({ box, width, height }: { box: Box; width: number; height: number }) {
  return <div style={{ width: box?.width ?? width, height: box?.height ?? height, maxWidth: '100%' }} data-media-held="" />;
}
