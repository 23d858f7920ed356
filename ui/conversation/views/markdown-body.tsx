// The plain body as GitHub-flavoured Markdown, drawn as React elements from
// the tokens that readMarkdown gives (or as plain text when it gives none):
// raw HTML in the body stays text, images load nothing (they show as links),
// and nesting deeper than 100 levels shows as text. A body longer than the
// fold, or of more lines, shows its first part until the reader asks for the
// rest.

import { memo, useMemo, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { Token, Tokens } from 'marked';
import hljs from 'highlight.js/lib/common';
import { markdownHref } from '../logic/message-text';
import { isPlainParagraph, readMarkdown } from '../logic/markdown';
import { foldedHead, foldedLines } from '../logic/long-body';
import { EmojiOnlyText, InlineText, breakable } from './inline-text';

const MAX_DEPTH = 100;

interface Ctx {
  ownUserId: string | null;
  roomId?: string;
}

function Highlighted({ code, lang }: { code: string; lang: string }) {
  // Only the fence's first word, and only a language the highlighter knows,
  // reaches the class: the rest is the sender's and could name layout classes.
  const name = lang.trim().split(/\s+/)[0];
  const known = !!name && !!hljs.getLanguage(name);
  const html = useMemo(() => {
    if (!known) return null;
    try {
      // The highlighter escapes the code; its output holds only its own spans.
      return hljs.highlight(code, { language: name, ignoreIllegals: true }).value;
    } catch {
      return null;
    }
  }, [code, name, known]);
  if (html === null) return <code>{code}</code>;
  return <code className={`hljs language-${name}`} dangerouslySetInnerHTML={{ __html: html }} />;
}

function inline(tokens: Token[] | undefined, ctx: Ctx, depth: number, treat: boolean): ReactNode[] {
  return (tokens ?? []).map((t, i) => renderToken(t, i, ctx, depth + 1, treat));
}

function renderToken(token: Token, key: number, ctx: Ctx, depth: number, treat: boolean): ReactNode {
  if (depth > MAX_DEPTH) return <span key={key}>{token.raw}</span>;
  const t = token as Token & { tokens?: Token[] };
  switch (token.type) {
    case 'space':
    case 'def':
      return null;
    case 'paragraph':
      return (
        <p key={key} className="mb-1 whitespace-pre-wrap last:mb-0">
          {inline(t.tokens, ctx, depth, true)}
        </p>
      );
    case 'text': {
      const text = token as Tokens.Text;
      if (text.tokens && text.tokens.length) return <span key={key}>{inline(text.tokens, ctx, depth, treat)}</span>;
      return treat ? (
        <InlineText key={key} text={text.text} ownUserId={ctx.ownUserId} roomId={ctx.roomId} />
      ) : (
        <span key={key}>
          <EmojiOnlyText text={text.text} />
        </span>
      );
    }
    case 'escape':
      return <span key={key}>{(token as Tokens.Escape).text}</span>;
    case 'html':
    case 'tag':
      return <span key={key}>{token.raw}</span>;
    case 'heading': {
      const h = token as Tokens.Heading;
      const size = ['text-xl', 'text-lg', 'text-base', 'text-sm', 'text-sm', 'text-xs'][h.depth - 1] ?? 'text-sm';
      return (
        <div key={key} role="heading" aria-level={h.depth} className={`mb-1 font-semibold ${size}`}>
          {inline(h.tokens, ctx, depth, false)}
        </div>
      );
    }
    case 'strong':
      return <strong key={key}>{inline(t.tokens, ctx, depth, false)}</strong>;
    case 'em':
      return <em key={key}>{inline(t.tokens, ctx, depth, false)}</em>;
    case 'del':
      return <del key={key}>{inline(t.tokens, ctx, depth, false)}</del>;
    case 'br':
      return <br key={key} />;
    case 'codespan':
      return (
        <code key={key} className="rounded bg-bg-floating px-1.5 py-0.5 text-xs">
          {(token as Tokens.Codespan).text}
        </code>
      );
    case 'code': {
      const c = token as Tokens.Code;
      return (
        <pre key={key} className="my-1 overflow-hidden rounded bg-bg-floating p-2 text-xs">
          {c.lang ? <Highlighted code={c.text} lang={c.lang} /> : <code>{c.text}</code>}
        </pre>
      );
    }
    case 'blockquote':
      return (
        <blockquote key={key} className="my-1 border-l-4 border-border pl-3 text-text-muted">
          {inline(t.tokens, ctx, depth, false)}
        </blockquote>
      );
    case 'list': {
      const l = token as Tokens.List;
      const items = l.items.map((item, i) => (
        <li key={i}>
          {item.task && <input type="checkbox" checked={!!item.checked} readOnly disabled className="mr-1 align-middle" />}
          {inline(item.tokens, ctx, depth + 1, false)}
        </li>
      ));
      return l.ordered ? (
        <ol key={key} start={typeof l.start === 'number' ? l.start : undefined} className="mb-1 ml-4 list-decimal">
          {items}
        </ol>
      ) : (
        <ul key={key} className="mb-1 ml-4 list-disc">
          {items}
        </ul>
      );
    }
    case 'checkbox':
      return null;
    case 'link': {
      const l = token as Tokens.Link;
      const href = markdownHref(l.href);
      return (
        <a
          key={key}
          href={href || undefined}
          title={l.title ?? undefined}
          target="_blank"
          rel="noopener noreferrer"
          className="text-text-link hover:underline"
        >
          {inline(l.tokens, ctx, depth, false)}
        </a>
      );
    }
    case 'image': {
      // Images in Markdown load nothing: their address shows as a link.
      const img = token as Tokens.Image;
      const href = markdownHref(img.href);
      return (
        <a key={key} href={href || undefined} target="_blank" rel="noopener noreferrer" className="text-text-link hover:underline">
          {img.text || img.href}
        </a>
      );
    }
    case 'hr':
      return <hr key={key} className="my-2 border-border" />;
    case 'table': {
      const tb = token as Tokens.Table;
      return (
        <div key={key} className="max-w-full overflow-auto">
          <table className="my-1 border-collapse text-xs">
            <thead>
              <tr>
                {tb.header.map((cell, i) => (
                  <th key={i} className="border border-border px-2 py-1 text-left">
                    {inline(cell.tokens, ctx, depth + 2, false)}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {tb.rows.map((row, r) => (
                <tr key={r}>
                  {row.map((cell, i) => (
                    <td key={i} className="border border-border px-2 py-1">
                      {inline(cell.tokens, ctx, depth + 2, false)}
                    </td>
                  ))}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      );
    }
    default:
      return <span key={key}>{token.raw}</span>;
  }
}

function ShowMore({ onClick }: { onClick: () => void }) {
  const { t } = useTranslation();
  return (
    <button type="button" className="mt-1 block text-xs font-medium text-text-link hover:underline" onClick={onClick} data-show-more="">
      {t('chat.showMore')}
    </button>
  );
}

function PlainText({ text }: { text: string }) {
  const [whole, setWhole] = useState(false);
  const head = whole ? null : foldedHead(text);
  if (head === null) return <div className="whitespace-pre-wrap">{breakable(text)}</div>;
  return (
    <div className="whitespace-pre-wrap" data-folded="">
      {breakable(head)}…
      <ShowMore onClick={() => setWhole(true)} />
    </div>
  );
}

// The readings of the bodies drawn last, by body: a room flooded with one
// hostile body reads it once, not once a row. Tokens are only read from.
const READINGS_KEPT = 32;
const readings = new Map<string, Token[] | null>();

function read(text: string): Token[] | null {
  let tokens = readings.get(text);
  if (tokens === undefined) {
    tokens = readMarkdown(text);
    if (readings.size >= READINGS_KEPT) readings.delete(readings.keys().next().value!);
  } else readings.delete(text);
  readings.set(text, tokens);
  return tokens;
}

export const MarkdownBody = memo(function MarkdownBody({ text, roomId, ownUserId }: { text: string; roomId?: string; ownUserId: string | null }) {
  const plain = isPlainParagraph(text);
  const tokens = useMemo(() => (plain ? null : read(text)), [text, plain]);
  // Markdown of more lines than the fold shows its first lines, read on their own, until the reader asks for the rest.
  const [whole, setWhole] = useState(false);
  const lines = useMemo(() => (tokens && !whole ? foldedLines(text) : null), [tokens, whole, text]);
  const head = useMemo(() => (lines === null ? null : read(lines)), [lines]);
  const ctx: Ctx = { ownUserId, roomId };
  if (plain) {
    return (
      <p className="mb-1 whitespace-pre-wrap last:mb-0">
        <InlineText text={text} ownUserId={ownUserId} roomId={roomId} />
      </p>
    );
  }
  if (!tokens) return <PlainText text={text} />;
  if (lines !== null) {
    return (
      <div data-folded="">
        {head ? head.map((t, i) => renderToken(t, i, ctx, 0, false)) : <div className="whitespace-pre-wrap">{breakable(lines)}</div>}
        <ShowMore onClick={() => setWhole(true)} />
      </div>
    );
  }
  return <>{tokens.map((t, i) => renderToken(t, i, ctx, 0, false))}</>;
});
