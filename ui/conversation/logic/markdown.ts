// Reading a message body into Markdown tokens, with every limit that keeps a
// hostile body cheap. The reader's time grows steeply with nesting (each list
// item and quote is read again inside its parent), and JavaScriptCore, unlike
// V8, has stack enough to go thousands of levels deep: a few thousand list
// markers in a row took seconds there. So before reading, a line keeps at
// most MARKDOWN_MAX_NESTING quote and list markers and MARKDOWN_MAX_INDENT
// columns of indentation; a body longer than MARKDOWN_MAX_LENGTH is not read;
// and a reading that passes its budget of steps or time (bodies up to
// MARKDOWN_UNTIMED_LENGTH only of steps) gives up. A reading that would
// draw more than MARKDOWN_MAX_ELEMENTS elements is dropped as well: the
// desktop web view spends about a fifth of a millisecond on each element it
// builds, styles and lays out, so a short body of a few thousand nested
// list items or escapes costs more to draw than to read (the count takes in
// text pieces, which draw no element of their own, so a body of links or
// emphasis may draw about half as many elements as it counts). Whatever is not
// read shows as plain text. Pure: no DOM, so it can be timed anywhere.

import { Lexer, Tokenizer, type Token, type Tokens } from 'marked';

/** Bodies longer than this (in UTF-16 units) are shown as plain text. */
export const MARKDOWN_MAX_LENGTH = 4_000;
/** Quote and list markers that may open one line; the rest are dropped. */
export const MARKDOWN_MAX_NESTING = 16;
/** Columns of indentation a line may start with (a tab counts to the next multiple of 4). */
export const MARKDOWN_MAX_INDENT = 32;
/** The longest text of a heading underlined with '=' or '-' on the next line. */
export const MARKDOWN_MAX_HEADING = 1_000;
/** Calls into the reader's tokenizer one body may make (a dense 4,000-character document makes about 7,000). */
export const MARKDOWN_MAX_STEPS = 20_000;
/**
 * Elements the tokens of one body may draw (a token, a list item, a table
 * cell each); past it the body shows as plain text.
 */
export const MARKDOWN_MAX_ELEMENTS = 300;
/** Time one reading may take before it gives up, in milliseconds. */
export const MARKDOWN_BUDGET_MS = 25;
/**
 * Bodies up to this length are read without the clock, as the worst of them
 * costs JavaScriptCore well under the budget: a short message then shows the
 * same each time it is drawn, where a thread stalled by other work could
 * spend its time budget and turn it into plain text.
 */
export const MARKDOWN_UNTIMED_LENGTH = 200;

function isBlank(c: number): boolean {
  return c === 0x20 || c === 0x09;
}

// The end of a run of blanks from `at`, cut to MARKDOWN_MAX_INDENT columns
// (a tab counts to the next multiple of 4): returns [end of the run, end of
// what is kept].
function blanksAt(text: string, at: number): [number, number] {
  let column = 0;
  let kept = -1;
  let i = at;
  for (; i < text.length && isBlank(text.charCodeAt(i)); i++) {
    column = text.charCodeAt(i) === 0x09 ? column + 4 - (column % 4) : column + 1;
    if (kept < 0 && column > MARKDOWN_MAX_INDENT) kept = i;
  }
  return [i, kept < 0 ? i : kept];
}

// The end of a container marker at `at` (a quote's '>', a bullet or an
// ordered number followed by a blank or the line's end), or -1.
function markerAt(text: string, at: number): number {
  const c = text.charCodeAt(at);
  if (c === 0x3e) return at + 1;
  let end = -1;
  if (c === 0x2d || c === 0x2b || c === 0x2a) end = at + 1;
  else {
    let i = at;
    while (i < text.length && i - at < 9 && text.charCodeAt(i) >= 0x30 && text.charCodeAt(i) <= 0x39) i++;
    const d = text.charCodeAt(i);
    if (i > at && (d === 0x2e || d === 0x29)) end = i + 1;
  }
  if (end < 0) return -1;
  const next = text.charCodeAt(end);
  return end === text.length || next === 0x0a || next === 0x0d || isBlank(next) ? end : -1;
}

/**
 * The body with each line's opening quote and list markers cut to
 * MARKDOWN_MAX_NESTING and each run of blanks among them to
 * MARKDOWN_MAX_INDENT columns. One pass over the text, no regular
 * expressions: JavaScriptCore's took hundreds of milliseconds on such lines.
 */
export function limitMarkdownNesting(text: string): string {
  const pieces: string[] = [];
  let copied = 0;
  let i = 0;
  while (i < text.length) {
    const lineStart = i;
    let prefix = '';
    let changed = false;
    let markers = 0;
    for (;;) {
      const [blankEnd, keptEnd] = blanksAt(text, i);
      const end = markerAt(text, blankEnd);
      if (keptEnd < blankEnd) changed = true;
      if (end < 0 || markers < MARKDOWN_MAX_NESTING) prefix += text.slice(i, keptEnd);
      i = blankEnd;
      if (end < 0) break;
      markers++;
      if (markers > MARKDOWN_MAX_NESTING) changed = true;
      else prefix += text.slice(blankEnd, end);
      i = end;
    }
    if (changed) {
      pieces.push(text.slice(copied, lineStart), prefix);
      copied = i;
    }
    const newline = text.indexOf('\n', i);
    i = newline < 0 ? text.length : newline + 1;
  }
  if (copied === 0) return text;
  pieces.push(text.slice(copied));
  return pieces.join('');
}

// Words of letters and digits with single blanks, commas, apostrophes and
// question marks between them: text in which Markdown finds nothing, drawn as
// the one paragraph the reader would make of it, without reading it.
const PLAIN_PARAGRAPH = /^[\p{L}\p{N}]+(?:[ ,'?]{1,2}[\p{L}\p{N}]+)*[?]?$/u;

export function isPlainParagraph(text: string): boolean {
  return text.length <= 2000 && PLAIN_PARAGRAPH.test(text);
}

class OverBudget extends Error {}

const now: () => number = typeof performance !== 'undefined' && typeof performance.now === 'function' ? () => performance.now() : () => Date.now();

/** A tokenizer that counts its calls and stops the reading past its budget. */
class BudgetedTokenizer extends Tokenizer {
  steps = 0;
  deadline = Infinity;

  check(): void {
    this.steps++;
    if (this.steps > MARKDOWN_MAX_STEPS) throw new OverBudget('steps');
    if ((this.steps & 3) === 0 && now() > this.deadline) throw new OverBudget('time');
  }

  // A heading underlined on a later line needs a line of only '=' or '-'
  // before the paragraph's first blank line. The rule's own pattern costs
  // JavaScriptCore about 10 µs for each character of the paragraph, found or
  // not, so it runs only when such a line exists, and only within the first
  // MARKDOWN_MAX_HEADING characters: a longer "heading" stays a paragraph.
  override lheading(src: string): Tokens.Heading | undefined {
    this.check();
    const underline = SETEXT_UNDERLINE.exec(src);
    if (!underline || underline.index > MARKDOWN_MAX_HEADING) return undefined;
    const blank = BLANK_LINE.exec(src);
    if (blank && blank.index < underline.index) return undefined;
    return super.lheading(src);
  }
}

const SETEXT_UNDERLINE = /\n {0,3}(?:=+|-+) *(?:\n|$)/;
const BLANK_LINE = /\n[ \t]*(?:\n|$)/;

// Every tokenizer rule checks the budget before it runs. The rules are the
// reader's only way down into nested blocks and inline text, so a body that
// makes it work hard passes through here often.
for (const name of Object.getOwnPropertyNames(Tokenizer.prototype)) {
  const rule = (Tokenizer.prototype as unknown as Record<string, unknown>)[name];
  if (name === 'constructor' || typeof rule !== 'function' || Object.hasOwn(BudgetedTokenizer.prototype, name)) continue;
  Object.defineProperty(BudgetedTokenizer.prototype, name, {
    configurable: true,
    writable: true,
    value: function (this: BudgetedTokenizer, ...args: unknown[]) {
      this.check();
      return (rule as (...a: unknown[]) => unknown).apply(this, args);
    },
  });
}

/**
 * The elements the tokens would draw, counted up to `stopAfter` (the count
 * stops there): a token, a list item, a table row and a table cell each.
 * Iterative, so any nesting is safe.
 */
export function markdownElementCount(tokens: Token[], stopAfter: number = Infinity): number {
  let count = 0;
  const stack: Token[][] = [tokens];
  while (stack.length) {
    for (const t of stack.pop()!) {
      if (++count > stopAfter) return count;
      if (t.type === 'list') {
        for (const item of (t as Tokens.List).items) {
          count++;
          stack.push(item.tokens);
        }
      } else if (t.type === 'table') {
        const table = t as Tokens.Table;
        count += table.rows.length + 1;
        for (const row of [table.header, ...table.rows]) {
          count += row.length;
          for (const cell of row) stack.push(cell.tokens);
        }
      } else {
        const inner = (t as { tokens?: Token[] }).tokens;
        if (inner) stack.push(inner);
      }
    }
  }
  return count;
}

/**
 * The body's Markdown tokens (GitHub-flavoured), or null when the body is to
 * be shown as plain text: too long, over the reading budget, beyond what
 * the reader can take, or drawing too many elements.
 */
export function readMarkdown(body: string, budgetMs: number = MARKDOWN_BUDGET_MS): Token[] | null {
  if (body.length > MARKDOWN_MAX_LENGTH) return null;
  const tokenizer = new BudgetedTokenizer();
  tokenizer.deadline = body.length <= MARKDOWN_UNTIMED_LENGTH ? Infinity : now() + budgetMs;
  try {
    const tokens = new Lexer({ gfm: true, tokenizer }).lex(limitMarkdownNesting(body));
    return markdownElementCount(tokens, MARKDOWN_MAX_ELEMENTS) > MARKDOWN_MAX_ELEMENTS ? null : tokens;
  } catch {
    // Over budget, or a stack exhausted by nesting: the text stays text.
    return null;
  }
}
