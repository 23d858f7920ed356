// The body of one message: an attachment view by type, or the text view
// (sanitised HTML, or the plain body as Markdown). Nothing here navigates
// the window: every link press is caught and opened outside it.

import { plainFileName } from '@/shell/primitives/name';
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent,
  type MutableRefObject,
  type ReactNode,
  type RefObject,
} from 'react';
import { useTranslation } from 'react-i18next';
import { useAuthStore } from '@/session/auth-store';
import { fetchImageAsBlob, fetchMediaAsBlob } from '@/media/media-loader';
import { HTML_TAG_PATTERN, formatFileSize } from '../logic/message-text';
import { MXC_SOURCE_ATTR, sanitizeMessageHtml, stripReplyFallback } from '../html-sanitizer';
import { MarkdownBody } from './markdown-body';
import { LinkConfirmDialog, LinkStatusLine } from './link-guard';
import { linkTextMisleads } from '../logic/link-target';
import { exceedsDisplayCap, ImageLightbox, MapTile, openExternal, PdfLightbox, useMxcMedia, useNearViewport } from '../seams';
import { saveAttachment } from '../save-attachment';

export interface MessageContentProps {
  body: string;
  formattedBody: string | null;
  type: string;
  url?: string | null;
  info?: Record<string, unknown> | null;
  geoUri?: string | null;
  file?: Record<string, unknown> | null;
  roomId?: string;
  /** The message is a reply whose quote shows above it: its fallback is left out. */
  isReply?: boolean;
  /** The own user id, when the caller knows it; else it is read from the session. */
  ownUserId?: string | null;
}

const SAFE_LINK = /^(?:https?|mailto|xmpp|tel|sms|callto|ftp|ftps|matrix|irc|ircs):/i;

/**
 * Catches a press on a link inside the element handling it: nothing
 * navigates the window. Returns the link and its address when the press
 * should open it (a primary or middle press on a safe absolute address).
 */
function pressedLink(e: MouseEvent<HTMLElement>): { link: HTMLAnchorElement; href: string } | null {
  const link = (e.target as Element).closest?.('a');
  if (!link || !e.currentTarget.contains(link)) return null;
  e.preventDefault();
  if (e.type === 'auxclick' && e.button !== 1) return null;
  const href = link.getAttribute('href')?.trim() ?? '';
  return SAFE_LINK.test(href) ? { link, href } : null;
}

/** Catches every press on a link inside `el`: safe absolute addresses open outside the window, nothing navigates it. */
function catchLinkPress(e: MouseEvent<HTMLElement>): void {
  const pressed = pressedLink(e);
  if (pressed) openExternal(pressed.href);
}

/** The address of the link at or around `target` inside `root`, when it has one. */
function linkAddressAt(root: HTMLElement, target: EventTarget | null): string | null {
  const link = target instanceof Element ? target.closest('a[href]') : null;
  return link && root.contains(link) ? link.getAttribute('href') : null;
}

function stringOf(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function HtmlBody({ html }: { html: string }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const root = ref.current;
    if (!root) return;
    let live = true;
    for (const img of Array.from(root.querySelectorAll<HTMLImageElement>(`img[${MXC_SOURCE_ATTR}]`))) {
      const uri = img.getAttribute(MXC_SOURCE_ATTR)!;
      const emoticon = img.hasAttribute('data-mx-emoticon');
      img.draggable = false;
      if (emoticon) {
        img.style.height = '20px';
        img.style.width = 'auto';
        img.style.maxWidth = '80px';
        img.style.verticalAlign = 'bottom';
        img.style.display = 'inline';
      } else {
        img.style.maxWidth = '100%';
        img.style.maxHeight = '300px';
      }
      const fail = () => {
        if (live) img.replaceWith(document.createTextNode(img.alt || img.title || ''));
      };
      img.addEventListener('error', fail, { once: true });
      void (emoticon ? fetchImageAsBlob(uri, 48, 48) : fetchMediaAsBlob(uri, null, null)).then((src) => {
        if (!live) return;
        if (src) img.src = src;
        else fail();
      });
    }
    return () => {
      live = false;
    };
  }, [html]);
  return (
    <div
      ref={ref}
      className="markdown-html relative max-w-full overflow-hidden break-words [contain:content] [&_a]:text-text-link [&_a:hover]:underline [&_blockquote]:my-1 [&_blockquote]:border-l-4 [&_blockquote]:border-border [&_blockquote]:pl-3 [&_blockquote]:text-text-muted [&_code]:rounded [&_code]:bg-bg-floating [&_code]:px-1.5 [&_code]:py-0.5 [&_code]:text-xs [&_ol]:mb-1 [&_ol]:ml-4 [&_ol]:list-decimal [&_pre]:my-1 [&_pre]:overflow-hidden [&_pre]:rounded [&_pre]:bg-bg-floating [&_table]:block [&_table]:max-w-full [&_table]:overflow-auto [&_ul]:mb-1 [&_ul]:ml-4 [&_ul]:list-disc"
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
}

type TextViewProps = Pick<MessageContentProps, 'body' | 'formattedBody' | 'roomId' | 'isReply'> & { ownUserId: string | null };

function TextView({ body, formattedBody, roomId, isReply, ownUserId }: TextViewProps) {
  const html = useMemo(() => {
    if (!formattedBody || !HTML_TAG_PATTERN.test(formattedBody)) return '';
    return sanitizeMessageHtml(formattedBody);
  }, [formattedBody]);
  const text = isReply ? stripReplyFallback(body) : body;
  const mentioned = !!ownUserId && body.includes(ownUserId);
  // The link pointed at or focused, shown in the status line; the link waiting for the user's yes.
  const [hovered, setHovered] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const press = (e: MouseEvent<HTMLDivElement>) => {
    const pressed = pressedLink(e);
    if (!pressed) return;
    if (linkTextMisleads(pressed.link.textContent ?? '', pressed.href)) setAsking(pressed.href);
    else openExternal(pressed.href);
  };
  return (
    <div
      className={`message-content min-w-0 text-sm break-words text-text-primary select-text${mentioned ? ' border-l-2 border-accent pl-2' : ''}`}
      data-body=""
      onClick={press}
      onAuxClick={press}
      onMouseOver={(e) => setHovered(linkAddressAt(e.currentTarget, e.target))}
      onMouseLeave={() => setHovered(null)}
      onFocus={(e) => setHovered(linkAddressAt(e.currentTarget, e.target))}
      onBlur={() => setHovered(null)}
    >
      {html ? <HtmlBody html={html} /> : <MarkdownBody text={text} roomId={roomId} ownUserId={ownUserId} />}
      {hovered !== null && <LinkStatusLine href={hovered} />}
      {asking !== null && (
        <LinkConfirmDialog
          href={asking}
          onCancel={() => setAsking(null)}
          onOpen={() => {
            setAsking(null);
            openExternal(asking);
          }}
        />
      )}
    </div>
  );
}

function TextViewOfSession(props: Omit<TextViewProps, 'ownUserId'>) {
  const ownUserId = useAuthStore((s) => s.userId);
  return <TextView {...props} ownUserId={ownUserId} />;
}

function Placeholder({ width, height, children, round }: { width: number; height: number; children?: ReactNode; round?: boolean }) {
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

function FailureBox({ width, height, text }: { width: number; height: number; text: string }) {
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

interface AttachmentProps {
  url: string;
  body: string;
  info: Record<string, unknown> | null;
  file: Record<string, unknown> | null;
  type: string;
}

// The box an attachment last took, so that a far row holding no media keeps
// its height and the scroll position does not move.
type Box = { width: number; height: number } | null;

function useMediaSlot(): { ref: RefObject<HTMLDivElement | null>; near: boolean; box: MutableRefObject<Box>; measure: () => void } {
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
function HeldBox({ box, width, height }: { box: Box; width: number; height: number }) {
  return <div style={{ width: box?.width ?? width, height: box?.height ?? height, maxWidth: '100%' }} data-media-held="" />;
}

function ImageAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const mimetype = stringOf(info?.mimetype);
  const [wanted, setWanted] = useState(false);
  const slot = useMediaSlot();
  // The open lightbox keeps its picture whatever the row's place.
  const active = slot.near || wanted;
  const media = useMxcMedia(active ? url : null, file, mimetype);
  const [broken, setBroken] = useState<string | null>(null);
  let inner: ReactNode;
  if (media.tooLarge) return <FileAttachment url={url} body={body} info={info} file={file} type="m.image" />;
  if (!active) inner = <HeldBox box={slot.box.current} width={300} height={200} />;
  else if (media.loading) {
    inner = (
      <Placeholder width={slot.box.current?.width ?? 300} height={slot.box.current?.height ?? 200}>
        <svg viewBox="0 0 24 24" className="size-8" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
          <rect x={3} y={5} width={18} height={14} rx={2} />
          <path d="M3 16l5-5 4 4 3-3 6 6" />
        </svg>
      </Placeholder>
    );
  } else if (!media.src || broken === media.src) inner = <FailureBox width={200} height={100} text={t('chat.imageFailedToLoad')} />;
  else {
    inner = (
      <>
        <img
          src={media.src}
          alt={body}
          draggable={false}
          className="max-h-[300px] max-w-[400px] cursor-pointer rounded-lg object-contain hover:opacity-90"
          style={{ maxWidth: 'min(400px, 100%)' }}
          onClick={() => setWanted(true)}
          onLoad={slot.measure}
          onError={() => setBroken(media.src)}
          data-attachment="image"
        />
        {body && !body.startsWith('image') && <div className="mt-1 truncate text-xs text-text-muted">{body}</div>}
        {wanted && media.src && (
          <ImageLightbox src={media.src} mxcUrl={url} file={file} mimetype={mimetype} alt={body} onClose={() => setWanted(false)} />
        )}
      </>
    );
  }
  return (
    <div ref={slot.ref} className="max-w-[400px]">
      {inner}
    </div>
  );
}

function VideoAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const slot = useMediaSlot();
  const media = useMxcMedia(slot.near ? url : null, file, stringOf(info?.mimetype));
  const [broken, setBroken] = useState<string | null>(null);
  let inner: ReactNode;
  if (media.tooLarge) return <FileAttachment url={url} body={body} info={info} file={file} type="m.video" />;
  if (!slot.near) inner = <HeldBox box={slot.box.current} width={350} height={200} />;
  else if (media.loading) {
    inner = (
      <Placeholder width={slot.box.current?.width ?? 350} height={slot.box.current?.height ?? 200}>
        <svg viewBox="0 0 24 24" className="size-8" fill="currentColor" aria-hidden="true">
          <path d="M8 5v14l11-7z" />
        </svg>
      </Placeholder>
    );
  } else if (!media.src || broken === media.src) inner = <FailureBox width={300} height={60} text={t('chat.videoFailedToLoad')} />;
  else {
    inner = (
      <video
        src={media.src}
        controls
        preload="metadata"
        className="max-h-[300px] rounded-lg"
        style={{ maxWidth: 'min(400px, 100%)' }}
        onLoadedMetadata={slot.measure}
        onError={() => setBroken(media.src)}
        data-attachment="video"
      />
    );
  }
  return (
    <div ref={slot.ref} className="w-fit max-w-full">
      {inner}
    </div>
  );
}

function AudioAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const media = useMxcMedia(url, file, stringOf(info?.mimetype));
  const [broken, setBroken] = useState<string | null>(null);
  if (media.tooLarge) return <FileAttachment url={url} body={body} info={info} file={file} type="m.audio" />;
  if (media.loading) return <Placeholder width={300} height={54} round />;
  if (!media.src || broken === media.src) return <FailureBox width={300} height={40} text={t('chat.audioFailedToLoad')} />;
  return (
    <audio
      src={media.src}
      controls
      preload="metadata"
      style={{ maxWidth: 'min(400px, 100%)' }}
      onError={() => setBroken(media.src)}
      data-attachment="audio"
    />
  );
}

function FileAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<'idle' | 'saving' | 'saved'>('idle');
  const [pdfOpen, setPdfOpen] = useState(false);
  const mimetype = stringOf(info?.mimetype);
  const size = typeof info?.size === 'number' && Number.isFinite(info.size) && info.size >= 0 ? info.size : null;
  const isPdf = mimetype === 'application/pdf' || body.toLowerCase().endsWith('.pdf');
  useEffect(() => {
    if (state !== 'saved') return;
    const timer = setTimeout(() => setState('idle'), 2000);
    return () => clearTimeout(timer);
  }, [state]);
  const save = async () => {
    setState('saving');
    try {
      const saved = await saveAttachment(url, file, mimetype, body, 'Failed to fetch file');
      setState(saved ? 'saved' : 'idle');
    } catch (err) {
      console.error('Failed to save file:', err);
      setState('idle');
    }
  };
  return (
    <div className="flex max-w-[400px] items-center gap-3 rounded-lg border border-border bg-bg-secondary p-3" data-attachment="file">
      <svg viewBox="0 0 24 24" className="size-8 shrink-0 text-text-muted" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
        <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
        <path d="M14 3v5h5" />
      </svg>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm text-text-link" dir="auto" data-file-name="">
          {plainFileName(body)}
        </div>
        {size !== null && <div className="text-xs text-text-muted">{formatFileSize(size)}</div>}
      </div>
      {isPdf && (
        <button
          type="button"
          title={t('chat.previewPdf')}
          className="rounded p-1.5 text-text-muted hover:bg-bg-hover"
          onClick={() => setPdfOpen(true)}
        >
          <svg viewBox="0 0 24 24" className="size-5" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
            <path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z" />
            <circle cx={12} cy={12} r={3} />
          </svg>
        </button>
      )}
      {state === 'saving' ? (
        <span className="size-5 animate-spin rounded-full border-2 border-text-muted/40 border-t-text-muted" data-saving="" />
      ) : (
        <button
          type="button"
          title={t('chat.download')}
          className="rounded p-1.5 text-text-muted hover:bg-bg-hover"
          onClick={() => void save()}
          data-file-download=""
        >
          {state === 'saved' ? (
            <svg viewBox="0 0 16 16" className="size-5 text-green" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
              <path d="M3 8.5l3 3 7-7" />
            </svg>
          ) : (
            <svg viewBox="0 0 16 16" className="size-5" fill="none" stroke="currentColor" strokeWidth={1.6} aria-hidden="true">
              <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10" />
            </svg>
          )}
        </button>
      )}
      {pdfOpen && <PdfLightbox mxcUrl={url} file={file} mimetype={mimetype} alt={body} onClose={() => setPdfOpen(false)} />}
    </div>
  );
}

const GEO = /geo:(-?\d+\.?\d*),(-?\d+\.?\d*)/;
const GEO_LINK = /^geo:-?\d+\.?\d*,-?\d+\.?\d*/;

function LocationAttachment({ geoUri, body }: { geoUri: string; body: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const match = GEO.exec(geoUri);
  const coords = match ? { lat: parseFloat(match[1]), lon: parseFloat(match[2]) } : null;
  const osm = `https://www.openstreetmap.org/?mlat=${coords?.lat ?? 0}&mlon=${coords?.lon ?? 0}`;
  const directions = GEO_LINK.test(geoUri) ? geoUri : null;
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
              <MapTile lat={coords.lat} lon={coords.lon} />
            </div>
          ) : (
            <div className="p-3 text-xs text-text-muted">{t('location.couldNotLoadMap')}</div>
          )}
          <div className="flex gap-4 p-3 text-xs" onClick={catchLinkPress} onAuxClick={catchLinkPress}>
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

export const MessageContent = memo(function MessageContent(props: MessageContentProps) {
  const { body, type, url, info = null, file = null, geoUri } = props;
  if (url) {
    const attachment: AttachmentProps = { url, body, info, file, type };
    // A declared size above the display limit shows the card: saving still works.
    const big = exceedsDisplayCap(info?.size);
    if (type === 'm.image') return big ? <FileAttachment {...attachment} /> : <ImageAttachment {...attachment} />;
    if (type === 'm.video') return big ? <FileAttachment {...attachment} /> : <VideoAttachment {...attachment} />;
    if (type === 'm.audio') return big ? <FileAttachment {...attachment} /> : <AudioAttachment {...attachment} />;
  }
  if (type === 'm.location' && geoUri) return <LocationAttachment geoUri={geoUri} body={body} />;
  if (type === 'm.file' && url) return <FileAttachment url={url} body={body} info={info} file={file} type={type} />;
  const text = { body, formattedBody: props.formattedBody, roomId: props.roomId, isReply: props.isReply };
  return props.ownUserId === undefined ? <TextViewOfSession {...text} /> : <TextView {...text} ownUserId={props.ownUserId} />;
});
