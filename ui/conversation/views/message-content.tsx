// The body of one message: an attachment view by type (one file each under
// attachments/), or the text view (sanitised HTML, or the plain body as
// Markdown). Nothing here navigates the window: every link press is caught
// and opened outside it.

import { memo, useLayoutEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { useAuthStore } from '@/session';
import { fetchImageAsBlob, fetchMediaAsBlob, exceedsDisplayCap } from '@/media';
import { openOutside } from '@/shell/platform/open-outside';
import { limitMarks } from '@/shell/primitives/logic/text-cut';
import { HTML_TAG_PATTERN } from '../logic/message-text';
import { stripReplyFallback } from '@/composer';
import { EMOJI_ATTR, MXC_SOURCE_ATTR, sanitizeMessageHtml } from '../html-sanitizer';
import { MarkdownBody } from './markdown-body';
import { LinkConfirmDialog, LinkStatusLine } from './link-guard';
import { linkTextMisleads } from '../logic/link-target';
import type { AttachmentProps } from './attachments/media-slot';
import { ImageAttachment } from './attachments/image-attachment';
import { VideoAttachment } from './attachments/video-attachment';
import { AudioAttachment } from './attachments/audio-attachment';
import { FileAttachment } from './attachments/file-attachment';
import { LocationAttachment } from './attachments/location-attachment';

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
  if (pressed) openOutside(pressed.href);
}

/** The text of a link as the user sees it: its emoji images read as their emoji. */
function shownText(el: Element): string {
  let text = '';
  const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node instanceof Text) text += node.data;
    else if (node instanceof HTMLImageElement && node.hasAttribute(EMOJI_ATTR)) text += node.alt;
  }
  return text;
}

/** The address of the link at or around `target` inside `root`, when it has one. */
function linkAddressAt(root: HTMLElement, target: EventTarget | null): string | null {
  const link = target instanceof Element ? target.closest('a[href]') : null;
  return link && root.contains(link) ? link.getAttribute('href') : null;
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
  // Drawn with a few marks at most on each letter; the message is otherwise drawn as written.
  const text = useMemo(() => limitMarks(isReply ? stripReplyFallback(body) : body), [body, isReply]);
  const mentioned = !!ownUserId && body.includes(ownUserId);
  // The link pointed at or focused, shown in the status line; the link waiting for the user's yes.
  const [hovered, setHovered] = useState<string | null>(null);
  const [asking, setAsking] = useState<string | null>(null);
  const press = (e: MouseEvent<HTMLDivElement>) => {
    const pressed = pressedLink(e);
    if (!pressed) return;
    if (linkTextMisleads(shownText(pressed.link), pressed.href)) setAsking(pressed.href);
    else openOutside(pressed.href);
  };
  // Marks stacked on a letter by the hundred would paint over the rows above
  // and below: the body draws inside its own box. The status line and the
  // link question are drawn elsewhere and stay whole.
  return (
    <div
      className={`message-content min-w-0 overflow-clip text-sm break-words text-text-primary select-text${mentioned ? ' border-l-2 border-accent pl-2' : ''}`}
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
            openOutside(asking);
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
  if (type === 'm.location' && geoUri) return <LocationAttachment geoUri={geoUri} body={body} onLinkPress={catchLinkPress} />;
  if (type === 'm.file' && url) return <FileAttachment url={url} body={body} info={info} file={file} type={type} />;
  const text = { body, formattedBody: props.formattedBody, roomId: props.roomId, isReply: props.isReply };
  return props.ownUserId === undefined ? <TextViewOfSession {...text} /> : <TextView {...text} ownUserId={props.ownUserId} />;
});
