// Line icons of the media browser's tabs and rows, drawn as SVG: as emoji
// characters they show as empty boxes on a desktop without an emoji font.
import type { MediaFilterType } from './logic/media-items';

export type MediaIconKind = MediaFilterType | 'pdf';

const PATHS: Record<MediaIconKind, string> = {
  // Two overlapping frames: every kind of media.
  all: 'M4.5 4.5h9v7h-9zM2.5 6.5v7h9',
  // A frame with a hill and the sun.
  image: 'M2.5 3.5h11v9h-11zM2.5 10.5l3-3 3 3 2-2 3 3M10.5 6.5h.01',
  // A camera body and its lens.
  video: 'M2 4.5h8v7H2zM10 7l4-2.5v7L10 9',
  // A note with its stem and flag.
  audio: 'M6 12.5a1.75 1.75 0 1 1-3.5 0 1.75 1.75 0 0 1 3.5 0zM6 12.5V3l7-1.5v9M13 10.5a1.75 1.75 0 1 1-3.5 0 1.75 1.75 0 0 1 3.5 0z',
  // A paper clip.
  file: 'M10.5 5 5.75 9.75a1.25 1.25 0 0 0 1.77 1.77L12.6 6.4a2.5 2.5 0 0 0-3.54-3.54L3.9 8.05a3.75 3.75 0 0 0 5.3 5.3L13.5 9',
  // A page with a folded corner and lines of text.
  pdf: 'M4 1.5h5.5l3 3v10H4zM9.5 1.5v3h3M6 8h5M6 10.5h5M6 13h3',
};

export function MediaIcon({ kind, className }: { kind: MediaIconKind; className?: string }) {
  return (
    <svg
      viewBox="0 0 16 16"
      className={className ?? 'inline-block size-4'}
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.3}
      strokeLinecap="round"
      strokeLinejoin="round"
      data-media-icon={kind}
    >
      <path d={PATHS[kind]} />
    </svg>
  );
}
