// The media browser: every image, video, sound and file among the loaded
// messages of all rooms, newest first, with filters by kind, room and text.
// Images open in the image lightbox; sounds and files are saved to disk.
// Tiles fetch their pictures only once they come near the visible part of
// the list, and the list grows as it is scrolled.

import { plainFileName } from '@/shell/primitives/name';
import { createContext, useContext, useEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { Modal } from '@/shell/primitives/modal';
import { ThemedSelect } from '@/shell/primitives/themed-select';
import { useRoomStore } from '@/sync';
import { useMessageStore } from '../message-store';
import { saveAttachment } from '../save-attachment';
import { ImageLightbox, useMxcMedia, useMxcThumbnail } from '@/media';
import { useMediaBrowserStore } from './media-browser-store';
import { roomCount, sizeText, type MediaFilterType, type MediaItem } from './logic/media-items';
import { MediaIcon } from './media-icons';

/** Items drawn at first, and added each time the end of the list comes into view. */
const PAGE = 60;

const TABS: readonly { type: MediaFilterType; label: string }[] = [
  { type: 'all', label: 'mediaBrowser.all' },
  { type: 'image', label: 'mediaBrowser.images' },
  { type: 'video', label: 'mediaBrowser.videos' },
  { type: 'audio', label: 'mediaBrowser.audio' },
  { type: 'file', label: 'mediaBrowser.files' },
];

const ListRoot = createContext<RefObject<HTMLDivElement | null> | null>(null);

/** Whether the element is within 200 px of the list's visible part (always, where that cannot be observed). */
function useNearView(ref: RefObject<HTMLElement | null>): boolean {
  const root = useContext(ListRoot);
  const [near, setNear] = useState(() => typeof IntersectionObserver === 'undefined');
  useEffect(() => {
    const el = ref.current;
    if (near || !el || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setNear(true);
      },
      { root: root?.current ?? null, rootMargin: '200px 0px' },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [near, ref, root]);
  return near;
}

/** The tile's picture: the 200 by 200 thumbnail, or the decrypted image itself for an encrypted one (the server cannot scale what it cannot read). */
function useTilePicture(item: MediaItem, near: boolean): { src: string | null; loading: boolean } {
  const encrypted = item.fileInfo !== null;
  const thumb = useMxcThumbnail(near && !encrypted ? item.url : null, 200, 200);
  const whole = useMxcMedia(near && encrypted && item.mediaType === 'image' ? item.url : null, item.fileInfo, item.mimetype);
  return encrypted ? whole : thumb;
}

function Picture({ src }: { src: string | null }) {
  const [broken, setBroken] = useState<string | null>(null);
  if (!src || broken === src) return null;
  return <img src={src} alt="" draggable={false} className="absolute inset-0 size-full object-cover" onError={() => setBroken(src)} />;
}

function ImageTile({ item, onOpen }: { item: MediaItem; onOpen(item: MediaItem, src: string): void }) {
  const ref = useRef<HTMLButtonElement>(null);
  const near = useNearView(ref);
  const { src } = useTilePicture(item, near);
  const [wanted, setWanted] = useState(false);
  // A click before the picture arrived opens the lightbox once it is there; a failed one never does.
  useEffect(() => {
    if (wanted && src) {
      setWanted(false);
      onOpen(item, src);
    }
  }, [wanted, src, item, onOpen]);
  return (
    <button
      ref={ref}
      type="button"
      className="group relative aspect-square w-full overflow-hidden rounded bg-bg-tertiary"
      data-media-item={item.eventId}
      data-media-kind="image"
      data-media-loaded={src ? '' : undefined}
      onClick={() => (src ? onOpen(item, src) : setWanted(true))}
    >
      <Picture src={src} />
      <span className="absolute inset-x-0 bottom-0 hidden bg-black/70 px-1.5 py-1 text-left text-xs text-white group-hover:block">
        <span className="block truncate" dir="auto">
          {plainFileName(item.name)}
        </span>
        <span className="block truncate text-white/70" dir="auto">
          in #<bdi>{item.roomName}</bdi>
        </span>
      </span>
    </button>
  );
}

function VideoTile({ item }: { item: MediaItem }) {
  const ref = useRef<HTMLDivElement>(null);
  const near = useNearView(ref);
  const { src } = useTilePicture(item, near);
  return (
    <div
      ref={ref}
      className="group relative aspect-video w-full overflow-hidden rounded bg-bg-tertiary"
      data-media-item={item.eventId}
      data-media-kind="video"
    >
      <Picture src={src} />
      <span className="absolute inset-0 flex items-center justify-center text-white drop-shadow" aria-hidden="true">
        <svg viewBox="0 0 16 16" className="size-7" fill="currentColor" data-media-icon="play">
          <path d="M4.5 2.5v11l9-5.5z" />
        </svg>
      </span>
      <span className="absolute inset-x-0 bottom-0 hidden truncate bg-black/70 px-1.5 py-1 text-xs text-white group-hover:block" dir="auto">
        {plainFileName(item.name)}
      </span>
    </div>
  );
}

function DownloadButton({ item }: { item: MediaItem }) {
  const { t } = useTranslation();
  const [busy, setBusy] = useState(false);
  const download = async () => {
    setBusy(true);
    try {
      await saveAttachment(item.url, item.fileInfo, item.mimetype, item.name, 'Failed to fetch file');
    } catch (err) {
      console.error('Failed to download:', err);
    } finally {
      setBusy(false);
    }
  };
  return (
    <button
      type="button"
      title={t('chat.download')}
      disabled={busy}
      data-media-download=""
      className="shrink-0 rounded p-1 text-text-muted hover:bg-bg-hover disabled:opacity-60"
      onClick={(e) => {
        e.stopPropagation();
        void download();
      }}
    >
      {busy ? (
        <span className="block size-4 animate-spin rounded-full border-2 border-text-muted/40 border-t-text-muted" />
      ) : (
        <svg viewBox="0 0 16 16" className="size-4" fill="none" stroke="currentColor" strokeWidth={1.6} aria-hidden="true">
          <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10" />
        </svg>
      )}
    </button>
  );
}

function MediaRow({ item }: { item: MediaItem }) {
  const pdf = item.mimetype === 'application/pdf';
  const icon = item.mediaType === 'audio' ? 'audio' : pdf ? 'pdf' : 'file';
  const size = sizeText(item.size);
  return (
    <div className="flex min-w-0 items-center gap-2 rounded bg-bg-secondary p-2" data-media-item={item.eventId} data-media-kind={item.mediaType}>
      <MediaIcon kind={icon} className="size-5 shrink-0 text-text-muted" />
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm text-text-primary" dir="auto" data-media-name="">
          {plainFileName(item.name)}
        </div>
        <div className="truncate text-xs text-text-muted">
          <bdi>{item.senderName}</bdi> · {size}
          {item.mediaType === 'file' && pdf ? ' · PDF' : ''}
        </div>
      </div>
      <DownloadButton item={item} />
    </div>
  );
}

export default function MediaBrowserModal() {
  const { t, i18n } = useTranslation();
  const isOpen = useMediaBrowserStore((s) => s.isOpen);
  const filterType = useMediaBrowserStore((s) => s.filterType);
  const filterRoomId = useMediaBrowserStore((s) => s.filterRoomId);
  const searchQuery = useMediaBrowserStore((s) => s.searchQuery);
  // Closed, the dialog follows no list: a page of history or a new message costs it nothing.
  const messagesByRoom = useMessageStore((s) => (isOpen ? s.messagesByRoom : null));
  const rooms = useRoomStore((s) => s.rooms);
  const listRef = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const [shown, setShown] = useState(PAGE);
  const [lightbox, setLightbox] = useState<{ item: MediaItem; src: string } | null>(null);

  // Each opening starts on the "All" tab; the room and the query stay.
  useEffect(() => {
    if (isOpen) useMediaBrowserStore.getState().setFilterType('all');
    else setLightbox(null);
  }, [isOpen]);

  const items = useMemo(
    () => (isOpen ? useMediaBrowserStore.getState().getFilteredMedia() : []),
    // The store's list follows the messages, the room names and the filters.
    [isOpen, messagesByRoom, rooms, filterType, filterRoomId, searchQuery],
  );

  useEffect(() => setShown(PAGE), [filterType, filterRoomId, searchQuery, isOpen]);

  useEffect(() => {
    const end = endRef.current;
    if (!end || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setShown((n) => n + PAGE);
      },
      { root: listRef.current, rootMargin: '400px 0px' },
    );
    observer.observe(end);
    return () => observer.disconnect();
  }, [items, shown]);

  const roomOptions = useMemo(() => {
    const joined = [...rooms.values()].filter((r) => r.membership === 'join');
    joined.sort((a, b) => a.name.localeCompare(b.name, i18n.language));
    return [{ value: '', label: t('mediaBrowser.allRooms') }, ...joined.map((r) => ({ value: r.roomId, label: r.name || r.roomId }))];
  }, [rooms, i18n.language, t]);

  if (!isOpen) return null;
  const store = useMediaBrowserStore.getState();
  const onOpen = (item: MediaItem, src: string) => setLightbox({ item, src });

  return (
    <Modal
      title={t('mediaBrowser.title')}
      wide
      // Escape or a click outside while the lightbox shows closes only the lightbox.
      onClose={() => {
        if (!lightbox) store.closeMediaBrowser();
      }}
    >
      <div className="flex flex-col gap-3" data-media-browser="">
        <input
          type="text"
          value={searchQuery}
          placeholder={t('mediaBrowser.searchPlaceholder')}
          className="w-full rounded bg-bg-tertiary px-3 py-2 text-sm text-text-primary outline-none"
          onChange={(e) => store.setSearchQuery(e.target.value)}
          data-media-search=""
        />
        <ThemedSelect value={filterRoomId ?? ''} options={roomOptions} onChange={(v) => store.setFilterRoomId(v || null)} />
        <div className="flex flex-wrap gap-1" role="tablist">
          {TABS.map((tab) => (
            <button
              key={tab.type}
              type="button"
              role="tab"
              aria-selected={filterType === tab.type}
              data-media-tab={tab.type}
              className={`flex items-center gap-1.5 rounded px-3 py-1 text-sm ${filterType === tab.type ? 'bg-accent text-white' : 'text-text-muted hover:bg-bg-hover'}`}
              onClick={() => store.setFilterType(tab.type)}
            >
              <MediaIcon kind={tab.type} />
              {t(tab.label)}
            </button>
          ))}
        </div>
        <div ref={listRef} className="max-h-[60vh] overflow-y-auto" data-media-list="">
          {items.length === 0 ? (
            <div className="flex flex-col items-center gap-1 py-10 text-center text-text-muted" data-media-empty="">
              <Emoji emoji="📭" size={32} />
              <span className="text-text-primary">{t('mediaBrowser.noMedia')}</span>
              <span className="text-sm">{t('mediaBrowser.noMediaHint')}</span>
            </div>
          ) : (
            <ListRoot.Provider value={listRef}>
              <div className="grid grid-cols-3 gap-2 sm:grid-cols-4 md:grid-cols-5 lg:grid-cols-6" data-media-grid="">
                {items
                  .slice(0, shown)
                  .map((item) =>
                    item.mediaType === 'image' ? (
                      <ImageTile key={`${item.roomId}|${item.eventId}`} item={item} onOpen={onOpen} />
                    ) : item.mediaType === 'video' ? (
                      <VideoTile key={`${item.roomId}|${item.eventId}`} item={item} />
                    ) : (
                      <MediaRow key={`${item.roomId}|${item.eventId}`} item={item} />
                    ),
                  )}
              </div>
              {shown < items.length && <div ref={endRef} className="h-px" />}
            </ListRoot.Provider>
          )}
        </div>
        <div className="text-xs text-text-muted" data-media-count="">
          {t('mediaBrowser.count', { count: items.length })} {t('mediaBrowser.acrossRooms', { count: roomCount(items) })}
        </div>
      </div>
      {lightbox && (
        <ImageLightbox
          src={lightbox.src}
          mxcUrl={lightbox.item.url}
          file={lightbox.item.fileInfo}
          mimetype={lightbox.item.mimetype}
          alt={lightbox.item.name}
          onClose={() => setLightbox(null)}
        />
      )}
    </Modal>
  );
}
