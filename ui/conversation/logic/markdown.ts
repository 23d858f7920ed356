// Reading a message body into Markdown tokens, with every limit that keeps a
// hostile body cheap. Each limit is a count over the body itself, never the
// clock: a body reads the same, as Markdown or as plain text, in either
// build and however busy the machine is.
//
// The reader's time grows steeply with nesting (each list item and quote is
// read again inside its parent), and JavaScriptCore, unlike V8, has stack
// enough to go thousands of levels deep. So before reading, a line keeps at
// most MARKDOWN_MAX_NESTING quote and list markers and MARKDOWN_MAX_INDENT
// columns of indentation; a body longer than MARKDOWN_MAX_LENGTH is not read;
// a reading gives up past MARKDOWN_MAX_STEPS calls into its tokenizer or
// MARKDOWN_MAX_DELIMITER_STEPS looks for closing emphasis delimiters. A
// reading that would draw more than MARKDOWN_MAX_ELEMENTS elements is dropped
// as well, and stops as soon as it has read that many (see
// BudgetedTokenizer.elements): the desktop web view spends about a fifth of
// a millisecond on each element it builds, styles and lays out (the count
// takes in text pieces, which draw no element of their own, so a body of
// links or emphasis may draw about half as many elements as it counts).
//
// The reader's own patterns cost JavaScriptCore far more than V8: any one of
// them that repeats a group more than a few dozen times (a character of a
// link address, a line of a paragraph) runs in its slow interpreter, and
// several are tried at every position of what they fail on. The reading
// uses plain-code stand-ins for those (markdown-rules.ts), each matching
// what the pattern matches, and sticky copies of the rest.
//
// Whatever is not read shows as plain text. Pure: no DOM, so it can be timed anywhere.

import { Lexer, Tokenizer, type Token, type Tokens, type TokensList } from 'marked';
import {
  InlineRuns,
  blankLinesMatcher,
  blockquoteMatcher,
  codeSpanMatcher,
  definitionMatcher,
  endsInBlankLineMatcher,
  escapesOutsideCodeMatcher,
  indentedCodeMatcher,
  inlineSkipMatcher,
  inlineTextMatcher,
  linkMatcher,
  paragraphMatcher,
  referenceLinkMatcher,
  referenceSearchMatcher,
  shortReferenceMatcher,
  tableHeadMatcher,
  tableMatcher,
  paragraphWithTablesMatcher,
  underlinedHeadingMatcher,
  urlMatcher,
} from './markdown-rules';

/** Bodies longer than this (in UTF-16 units) are shown as plain text. */
export const MARKDOWN_MAX_LENGTH = 4_000;
/** Quote and list markers that may open one line; the rest are dropped. */
export const MARKDOWN_MAX_NESTING = 16;
/** Columns of indentation a line may start with (a tab counts to the next multiple of 4). */
export const MARKDOWN_MAX_INDENT = 32;
/** The longest text of a heading underlined with '=' or '-' on the next line. */
export const MARKDOWN_MAX_HEADING = 1_000;
/** Calls into the reader's tokenizer one body may make (an ordinary message of 4,000 characters makes at most a few thousand). */
export const MARKDOWN_MAX_STEPS = 20_000;
/** Closing delimiters that the openers of emphasis and strikethrough in one body may look at. */
export const MARKDOWN_MAX_DELIMITER_STEPS = 20_000;
/**
 * Elements the tokens of one body may draw (a token, a list item, a table
 * cell each); past it the body shows as plain text.
 */
export const MARKDOWN_MAX_ELEMENTS = 300;

function isBlank(c: number): boolean {
  return c === 0x20 || c === 0x09;
}

// The end of a run of blanks from `at`, cut to MARKDOWN_MAX_INDENT columns
// (a tab counts to the next multiple of 4): the end of the run, and (in
// `blanksKept`) the end of what is kept.
let blanksKept = 0;
function blanksAt(text: string, at: number): number {
  let column = 0;
  let kept = -1;
  let i = at;
  for (; i < text.length && isBlank(text.charCodeAt(i)); i++) {
    column = text.charCodeAt(i) === 0x09 ? column + 4 - (column % 4) : column + 1;
    if (kept < 0 && column > MARKDOWN_MAX_INDENT) kept = i;
  }
  blanksKept = kept < 0 ? i : kept;
  return i;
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
      const blankEnd = blanksAt(text, i);
      const keptEnd = blanksKept;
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
// Read a word at a time (the pattern ^[\p{L}\p{N}]+(?:[ ,'?]{1,2}[\p{L}\p{N}]+)*[?]?$
// repeats its group once a word, which JavaScriptCore runs slowly past a few
// dozen words).
const WORD = /[\p{L}\p{N}]+/uy;

export function isPlainParagraph(text: string): boolean {
  if (text.length > 2000) return false;
  let i = 0;
  for (;;) {
    WORD.lastIndex = i;
    if (!WORD.test(text)) return false;
    i = WORD.lastIndex;
    let j = i;
    while (j < text.length && j - i < 3 && " ,'?".includes(text[j])) j++;
    if (j === text.length) return j === i || (j === i + 1 && text[i] === '?');
    if (j === i || j - i > 2) return false;
    i = j;
  }
}

class OverBudget extends Error {}

/**
 * A tokenizer that counts its calls and the elements it has read, and
 * stops the reading past either budget. Each rule is named here (rather
 * than wrapped in a loop) as JavaScriptCore calls a named method several
 * times faster, and the reader calls a rule many times for each inline
 * token.
 */
class BudgetedTokenizer extends Tokenizer {
  steps = 0;
  delimiterSteps = 0;
  readonly runs = new InlineRuns();

  check(): void {
    if (++this.steps > MARKDOWN_MAX_STEPS) throw new OverBudget('steps');
  }

  // Elements that the tokens read so far certainly draw: lists, tables and
  // the blocks the reader keeps as they are read (not paragraphs, texts,
  // code and definitions, which may join the block before them), inline
  // tokens as their run takes them. Past the element
  // limit the body is plain text in any case, so a reading stops as soon as
  // the count passes it. A block quote continued by a line without its
  // marker reads its last list or quote again and drops the first reading:
  // nothing read inside such a quote counts.
  elements = 0;
  private unsafeQuotes = 0;

  count(elements: number): void {
    if (this.unsafeQuotes === 0 && (this.elements += elements) > MARKDOWN_MAX_ELEMENTS) throw new OverBudget('elements');
  }

  private counted<T>(token: T | undefined, elements = 1): T | undefined {
    if (token) this.count(elements);
    return token;
  }

  // Inside a link's text, read while its link is: the link drops it when it holds another.
  linkText = 0;

  override space(src: string): Tokens.Space | undefined {
    this.check();
    return super.space(src);
  }

  override code(src: string): Tokens.Code | undefined {
    this.check();
    return super.code(src);
  }

  override fences(src: string): Tokens.Code | undefined {
    this.check();
    return this.counted(super.fences(src));
  }

  override heading(src: string): Tokens.Heading | undefined {
    this.check();
    return this.counted(super.heading(src));
  }

  override hr(src: string): Tokens.Hr | undefined {
    this.check();
    return this.counted(super.hr(src));
  }

  override blockquote(src: string): Tokens.Blockquote | undefined {
    this.check();
    const quote = this.rules.block.blockquote.exec(src);
    if (!quote) return undefined;
    const unsafe = quote[0]
      .replace(/\n+$/, '')
      .split('\n')
      .some((line) => !QUOTE_LINE.test(line));
    if (unsafe) this.unsafeQuotes++;
    try {
      return this.counted(super.blockquote(src));
    } finally {
      if (unsafe) this.unsafeQuotes--;
    }
  }

  override list(src: string): Tokens.List | undefined {
    this.check();
    const list = super.list(src);
    return this.counted(list, list ? 1 + list.items.length : 0);
  }

  override html(src: string): Tokens.HTML | undefined {
    this.check();
    return this.counted(super.html(src));
  }

  override def(src: string): Tokens.Def | undefined {
    this.check();
    return super.def(src);
  }

  override table(src: string): Tokens.Table | undefined {
    this.check();
    const table = super.table(src);
    return this.counted(table, table ? 2 + table.header.length + table.rows.reduce((n, row) => n + 1 + row.length, 0) : 0);
  }

  // A heading underlined on a later line needs a line of only '=' or '-'
  // before the paragraph's first blank line, and within its first
  // MARKDOWN_MAX_HEADING characters: a longer "heading" stays a paragraph.
  // The rule runs only where such a line is found.
  override lheading(src: string): Tokens.Heading | undefined {
    this.check();
    for (let q = src.indexOf('\n'); ; q = src.indexOf('\n', q + 1)) {
      if (q < 0 || q > MARKDOWN_MAX_HEADING) return undefined;
      UNDERLINE.lastIndex = q;
      if (UNDERLINE.test(src)) break;
      BLANK_LINE.lastIndex = q;
      if (BLANK_LINE.test(src)) return undefined;
    }
    return this.counted(super.lheading(src));
  }

  override paragraph(src: string): Tokens.Paragraph | undefined {
    this.check();
    return super.paragraph(src);
  }

  override text(src: string): Tokens.Text | undefined {
    this.check();
    return super.text(src);
  }

  override escape(src: string): Tokens.Escape | undefined {
    this.check();
    return super.escape(src);
  }

  override tag(src: string): Tokens.Tag | undefined {
    this.check();
    return super.tag(src);
  }

  override link(src: string): Tokens.Link | Tokens.Image | undefined {
    this.check();
    this.linkText++;
    try {
      return super.link(src);
    } finally {
      this.linkText--;
    }
  }

  override reflink(src: string, links: Parameters<Tokenizer['reflink']>[1]): ReturnType<Tokenizer['reflink']> {
    this.check();
    this.linkText++;
    try {
      return super.reflink(src, links);
    } finally {
      this.linkText--;
    }
  }

  // The inline text and literal link patterns look ahead for the end of a
  // mail address, and a code span for its closing backticks; they are told
  // that `src` is the rest of the inline run, so the walk ahead is shared by
  // every step in the run.
  override codespan(src: string): Tokens.Codespan | undefined {
    this.check();
    this.runs.reading = src;
    return super.codespan(src);
  }

  override br(src: string): Tokens.Br | undefined {
    this.check();
    return super.br(src);
  }

  override autolink(src: string): Tokens.Link | undefined {
    this.check();
    return super.autolink(src);
  }

  override url(src: string): Tokens.Link | undefined {
    this.check();
    this.runs.reading = src;
    return super.url(src);
  }

  override inlineText(src: string): Tokens.Text | undefined {
    this.check();
    this.runs.reading = src;
    return super.inlineText(src);
  }
}

const QUOTE_LINE = /^ {0,3}>/;
const UNDERLINE = /\n {0,3}(?:=+|-+) *(?:\n|$)/y;
const BLANK_LINE = /\n[ \t]*(?:\n|$)/y;

// Every other rule (a later version of the reader may add some) checks the
// budget before it runs. Emphasis and strikethrough stay the reader's own:
// with either replaced, the reader prepares its masked copy of every inline
// run for them, where it otherwise does so only for runs that hold "*", "_"
// or "~" (the only ones they can match in).
const UNCOUNTED = new Set(['constructor', 'emStrong', 'del']);
for (const name of Object.getOwnPropertyNames(Tokenizer.prototype)) {
  const rule = (Tokenizer.prototype as unknown as Record<string, unknown>)[name];
  if (UNCOUNTED.has(name) || typeof rule !== 'function' || Object.hasOwn(BudgetedTokenizer.prototype, name)) continue;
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
 * A lexer that tells its tokenizer which inline text it is reading, and
 * counts the inline tokens of each run as the run takes them (see
 * BudgetedTokenizer.elements). Of the runs queued for inline reading only
 * those of tokens still in the tree count (a block quote may have dropped
 * its first reading), and nothing read for a link's text (which is dropped
 * when the text holds a link).
 */
class RunsLexer extends Lexer {
  private kept: Set<Token[]> | null = null;
  private counting = false;

  override blockTokens(src: string, tokens?: Token[], lastParagraphClipped?: boolean): Token[];
  override blockTokens(src: string, tokens?: TokensList, lastParagraphClipped?: boolean): TokensList;
  override blockTokens(src: string, tokens?: Token[] | TokensList, lastParagraphClipped?: boolean): Token[] | TokensList {
    const result = super.blockTokens(src, tokens as Token[], lastParagraphClipped);
    if (tokens === this.tokens) this.kept = keptInlineRuns(this.tokens);
    return result;
  }

  override inlineTokens(src: string, tokens?: Token[]): Token[] {
    const tokenizer = this.options.tokenizer as BudgetedTokenizer;
    const outer = this.counting;
    if (tokens && this.kept) this.counting = this.kept.has(tokens);
    const counting = this.counting && tokenizer.linkText === 0;
    const list = tokens ?? [];
    // Each token the run takes, as it takes it (the reader only adds to the list).
    if (counting) {
      Object.defineProperty(list, 'push', {
        configurable: true,
        value: (...items: Token[]) => {
          tokenizer.count(items.length);
          return Array.prototype.push.apply(list, items);
        },
      });
    }
    tokenizer.runs.enter(src);
    try {
      return super.inlineTokens(src, list);
    } finally {
      tokenizer.runs.leave();
      if (counting) delete (list as { push?: unknown }).push;
      this.counting = outer;
    }
  }
}

// The inline token lists of the tree's paragraphs, headings, texts and table cells.
function keptInlineRuns(tokens: Token[]): Set<Token[]> {
  const kept = new Set<Token[]>();
  const stack: Token[][] = [tokens];
  while (stack.length) {
    for (const t of stack.pop()!) {
      if (t.type === 'list') for (const item of (t as Tokens.List).items) stack.push(item.tokens);
      else if (t.type === 'table') {
        const table = t as Tokens.Table;
        for (const row of [table.header, ...table.rows]) for (const cell of row) kept.add(cell.tokens);
      } else if (t.type === 'blockquote') stack.push((t as Tokens.Blockquote).tokens);
      else if ((t.type === 'paragraph' || t.type === 'heading' || t.type === 'text') && (t as { tokens?: Token[] }).tokens)
        kept.add((t as Tokens.Paragraph).tokens);
    }
  }
  return kept;
}

// Whether every alternative of a pattern starts with "^".
function anchored(source: string): boolean {
  let depth = 0;
  let start = 0;
  for (const m of source.matchAll(/\\.|\[(?:\\.|[^\]\\])*\]|[()|]/g)) {
    if (m[0] === '(') depth++;
    else if (m[0] === ')') depth--;
    else if (m[0] === '|' && depth === 0) {
      if (source[start] !== '^') return false;
      start = m.index + 1;
    }
  }
  return source[start] === '^';
}

// A thematic break's marks: (?:-[ \t]*){3,} and its "_" and "*" kin, one
// group a mark. Written as three marks and then any run of marks and blanks
// the pattern matches the same text without repeating a group, which
// JavaScriptCore otherwise runs in its slow interpreter for a long line of
// marks (see markdown-rules.ts).
// Likewise a line of pipes, colons, dashes and spaces that holds a pipe,
// \|?(?:[:\- ]*\|)+[\:\- ]*\n, one group a pipe.
const BREAK_MARKS = /\(\?:(-|_|\\\*)\[([^\]]*)\]\*\)\{3,\}/g;
const PIPE_LINE = '\\|?(?:[:\\- ]*\\|)+[\\:\\- ]*\\n';
function withoutRepeatedMarks(source: string): string {
  return source
    .replace(BREAK_MARKS, (_, mark: string, blanks: string) => {
      const one = `${mark}[${blanks}]*`;
      return `${one}${one}${mark}[${mark === '\\*' ? '*' : mark}${blanks}]*`;
    })
    .replaceAll(PIPE_LINE, '[:\\- ]*\\|[:\\-| ]*\\n');
}

// The reader tries its patterns at the start of what is left of the text,
// and each starts with "^"; JavaScriptCore still tries such a pattern at
// every later position before it fails. A sticky copy (reset before each
// use) tries only the start, and finds the same.
// A pattern for one line: rewritten, not sticky (a line is short).
const lineByPattern = new WeakMap<RegExp, RegExp>();
function linePattern(re: RegExp): RegExp {
  let line = lineByPattern.get(re);
  if (!line) {
    const source = withoutRepeatedMarks(re.source);
    line = source === re.source ? re : new RegExp(source, re.flags);
    lineByPattern.set(re, line);
  }
  return line;
}

// By pattern, and by source for the list reader's patterns that it makes anew for each list.
const fastByPattern = new WeakMap<RegExp, RegExp>();
const fastBySource = new Map<string, RegExp>();
function fastPattern(re: RegExp): RegExp {
  let fast = fastByPattern.get(re);
  if (fast) return fast;
  const key = `${re.flags}/${re.source}`;
  fast = fastBySource.get(key);
  if (!fast) {
    fast = fastCopy(re);
    fastBySource.set(key, fast);
  }
  fastByPattern.set(re, fast);
  return fast;
}

function fastCopy(re: RegExp): RegExp {
  const source = withoutRepeatedMarks(re.source);
  if (re.global || re.multiline || re.sticky || !anchored(source)) return source === re.source ? re : new RegExp(source, re.flags);
  const copy = new RegExp(source, re.flags + 'y');
  const exec = RegExp.prototype.exec;
  Object.defineProperty(copy, 'exec', {
    value(this: RegExp, text: string) {
      this.lastIndex = 0;
      return exec.call(this, text);
    },
  });
  return copy;
}

// A closing-delimiter pattern of emphasis or strikethrough whose every use
// counts against the reading's budget: an opener looks at each delimiter
// after it until one closes it, which for a run of openers that nothing
// closes is a quadratic walk.
function counted(re: RegExp, tokenizer: BudgetedTokenizer): RegExp {
  const copy = new RegExp(re.source, re.flags);
  const exec = RegExp.prototype.exec;
  Object.defineProperty(copy, 'exec', {
    value(this: RegExp, text: string) {
      if (++tokenizer.delimiterSteps > MARKDOWN_MAX_DELIMITER_STEPS) throw new OverBudget('delimiters');
      return exec.call(this, text);
    },
  });
  return copy;
}

// The pattern of a list's items, made anew for each list: past the element
// limit of items the body is plain text in any case, so the reading stops
// there rather than read thousands of items first.
function listItems(re: RegExp): RegExp {
  let items = 0;
  return {
    exec(text: string) {
      const m = re.exec(text);
      // One more match than items: the last may turn out a thematic break.
      if (m && ++items > MARKDOWN_MAX_ELEMENTS + 1) throw new OverBudget('items');
      return m;
    },
    test(text: string) {
      return this.exec(text) !== null;
    },
  } as RegExp;
}

type Rules = Tokenizer['rules'];
// The block and inline patterns run on the rest of the text and are made
// sticky; the other patterns mostly run on one line and are only rewritten.
function fastGroup<T extends object>(group: T, sticky: (re: RegExp) => boolean): T {
  return Object.fromEntries(
    Object.entries(group).map(([k, v]) => {
      if (v instanceof RegExp) return [k, sticky(v) ? fastPattern(v) : linePattern(v)];
      // The list reader's patterns made for an indentation, the thematic break among them.
      if (typeof v === 'function') {
        const made = new Map<unknown, RegExp>();
        return [
          k,
          (arg: unknown) => {
            let re = made.get(arg);
            if (!re) {
              re = linePattern((v as (a: unknown) => RegExp)(arg));
              made.set(arg, re);
            }
            return re;
          },
        ];
      }
      return [k, v];
    }),
  ) as T;
}

let fastFrom: Rules['block'] | undefined;
let fastRules: Rules | undefined;

/**
 * The tokenizer's patterns for one reading: sticky, and the hottest ones as
 * plain code. The library's private rule names read here are those of the
 * exact release package.json names; what to re-check before raising it is
 * listed at the top of markdown-rules.ts.
 */
function readingRules(rules: Rules, tokenizer: BudgetedTokenizer): Rules {
  const runs = tokenizer.runs;
  if (fastFrom !== rules.block || !fastRules) {
    fastFrom = rules.block;
    const block = fastGroup(rules.block, () => true);
    const other = fastGroup(rules.other, () => false);
    fastRules = {
      other: {
        ...other,
        doubleBlankLine: endsInBlankLineMatcher(),
        listItemRegex: (bullet: string) => listItems(other.listItemRegex(bullet)),
        tableHeader: tableHeadMatcher(other.tableHeader) ?? other.tableHeader,
      },
      block: {
        ...block,
        paragraph: paragraphWithTablesMatcher(block.paragraph, other.tableHeader) ?? paragraphMatcher(block.paragraph) ?? block.paragraph,
        table: tableMatcher(block.table, other.tableHeader) ?? block.table,
        lheading: underlinedHeadingMatcher(block.lheading) ?? block.lheading,
        lheadingAfterDef: underlinedHeadingMatcher(block.lheadingAfterDef) ?? block.lheadingAfterDef,
        blockquote: blockquoteMatcher(block.blockquote) ?? block.blockquote,
        newline: blankLinesMatcher(),
        code: indentedCodeMatcher(),
        def: definitionMatcher(),
      },
      inline: {
        ...fastGroup(rules.inline, () => true),
        link: linkMatcher(),
        reflink: referenceLinkMatcher(),
        nolink: shortReferenceMatcher(),
      },
    };
  }
  return {
    ...fastRules,
    inline: {
      ...fastRules.inline,
      text: inlineTextMatcher(runs),
      url: urlMatcher(runs),
      code: codeSpanMatcher(runs),
      blockSkip: inlineSkipMatcher(),
      anyPunctuationOutsideCode: escapesOutsideCodeMatcher(),
      reflinkSearch: referenceSearchMatcher(),
      emStrongRDelimAst: counted(fastRules.inline.emStrongRDelimAst, tokenizer),
      emStrongRDelimUnd: counted(fastRules.inline.emStrongRDelimUnd, tokenizer),
      delRDelim: counted(fastRules.inline.delRDelim, tokenizer),
    },
  };
}

// The library's own patterns, with the same counts as the reading's.
function libraryRules(rules: Rules, tokenizer: BudgetedTokenizer): Rules {
  return {
    ...rules,
    other: { ...rules.other, listItemRegex: (bullet: string) => listItems(rules.other.listItemRegex(bullet)) },
    inline: {
      ...rules.inline,
      emStrongRDelimAst: counted(rules.inline.emStrongRDelimAst, tokenizer),
      emStrongRDelimUnd: counted(rules.inline.emStrongRDelimUnd, tokenizer),
      delRDelim: counted(rules.inline.delRDelim, tokenizer),
    },
  };
}

/**
 * The patterns a reading uses in place of the reader's own, beside those:
 * for the tests, which hold each to what the reader's own finds.
 */
export function readingPatterns(): { ours: Rules; theirs: Rules } {
  const tokenizer = new BudgetedTokenizer();
  new RunsLexer({ gfm: true, tokenizer });
  const theirs = tokenizer.rules;
  return { ours: readingRules(theirs, tokenizer), theirs };
}

/**
 * The body's Markdown tokens (GitHub-flavoured), or null when the body is to
 * be shown as plain text: too long, over the reading budget, beyond what
 * the reader can take, or drawing too many elements.
 */
export function readMarkdown(body: string): Token[] | null {
  return read(body, readingRules);
}

/**
 * The same reading with the Markdown library's own patterns, which cost
 * JavaScriptCore many times more: for the tests that hold the reading's
 * patterns to the library's.
 */
export function readMarkdownWithLibraryPatterns(body: string): Token[] | null {
  return read(body, libraryRules);
}

function read(body: string, patterns: (rules: Rules, tokenizer: BudgetedTokenizer) => Rules): Token[] | null {
  if (body.length > MARKDOWN_MAX_LENGTH) return null;
  const tokenizer = new BudgetedTokenizer();
  try {
    const lexer = new RunsLexer({ gfm: true, tokenizer });
    tokenizer.rules = patterns(tokenizer.rules, tokenizer);
    const tokens = lexer.lex(limitMarkdownNesting(body));
    return markdownElementCount(tokens, MARKDOWN_MAX_ELEMENTS) > MARKDOWN_MAX_ELEMENTS ? null : tokens;
  } catch (error) {
    // Over budget, or a stack exhausted by nesting: the text stays text.
    // Anything else is a fault of the reading (most likely a stand-in that no
    // longer fits the library): the text stays text as well, and the fault is
    // logged, once for each kind of error.
    if (!(error instanceof OverBudget || isStackExhausted(error))) logFault(error);
    return null;
  }
}

// The error of a stack exhausted: "Maximum call stack size exceeded" in V8,
// the same with a full stop in JavaScriptCore.
function isStackExhausted(error: unknown): boolean {
  return error instanceof RangeError && /^Maximum call stack size exceeded\.?$/.test(error.message);
}

// The kinds of fault logged so far, bounded: a fault that names what it read
// from the body is a new kind for each body.
const loggedFaults = new Set<string>();
const MAX_LOGGED_FAULTS = 20;
function logFault(error: unknown): void {
  const kind = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
  if (loggedFaults.has(kind) || loggedFaults.size >= MAX_LOGGED_FAULTS) return;
  loggedFaults.add(kind);
  console.error('Markdown reading failed; the message shows as plain text:', error);
}
