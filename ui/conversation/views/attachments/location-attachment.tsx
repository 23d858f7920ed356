// A shared location: its geo URI, and on a press the map with links to
// OpenStreetMap and to directions. The position is read as the composer
// writes it.

import { useState, type MouseEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { LazyMapTile, parseGeoUri } from '@/composer';

interface LocationAttachmentProps {
  geoUri: string;
  body: string;
  /** Catches a press on one of the links: nothing navigates the window. */
  onLinkPress(e: MouseEvent<HTMLElement>): void;
}

export function LocationAttachment({ geoUri, body, onLinkPress }: LocationAttachmentProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const coords = parseGeoUri(geoUri);
  const osm = `https://www.openstreetmap.org/?mlat=${coords?.lat ?? 0}&mlon=${coords?.lng ?? 0}`;
  const directions = coords && geoUri.startsWith('geo:') ? geoUri : null;
  return (
    <div className="max-w-[384px] overflow-hidden rounded-lg border border-border bg-bg-secondary" data-attachment="location">
      <button type="button" className="flex w-full items-center gap-3 p-3 text-left" onClick={() => setOpen((o) => !o)}>
        <span className="flex size-10 shrink-0 items-center justify-center rounded-full bg-accent text-white">
          <svg viewBox="0 0 24 24" className="size-5" fill="currentColor" aria-hidden="true">
            <path d="M12 2a7 7 0 0 0-7 7c0 5 7 13 7 13s7-8 7-13a7 7 0 0 0-7-7zm0 9.5A2.5 2.5 0 1 1 12 6.5a2.5 2.5 0 0 1 0 5z" />
          </svg>
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium text-text-primary">{body || t('location.locationShared')}</span>
          <span className="block truncate text-xs text-text-muted">{geoUri}</span>
        </span>
        <svg
          viewBox="0 0 16 16"
          className={`size-4 text-text-muted transition-transform ${open ? 'rotate-180' : ''}`}
          fill="none"
          stroke="currentColor"
          strokeWidth={1.6}
        >
          <path d="M4 6l4 4 4-4" />
        </svg>
      </button>
      {open && (
        <div className="border-t border-border">
          {coords ? (
            <div className="h-40 w-full">
              <LazyMapTile center={coords} height="100%" />
            </div>
          ) : (
            <div className="p-3 text-xs text-text-muted">{t('location.couldNotLoadMap')}</div>
          )}
          <div className="flex gap-4 p-3 text-xs" onClick={onLinkPress} onAuxClick={onLinkPress}>
            <a href={osm} target="_blank" rel="noopener noreferrer" className="text-text-link hover:underline">
              {t('location.openInOsm')}
            </a>
            <a href={directions ?? '#'} target="_blank" rel="noopener noreferrer" className="text-text-link hover:underline">
              {t('location.directions')}
            </a>
          </div>
        </div>
      )}
    </div>
  );
}
