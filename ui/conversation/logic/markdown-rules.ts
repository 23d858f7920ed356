// Plain-code stand-ins for the Markdown reader's hottest patterns, each
// matching exactly what the pattern it replaces matches. JavaScriptCore, the
// engine of the desktop web view, runs a pattern with a repeated group (such
// as one character of a link address, or one line of a paragraph) in its
// slow interpreter once the group repeats more than about sixty times: about
// half a millisecond to start and several microseconds for each repetition,
// so one ordinary link with a long address took milliseconds and a body of a
// few hundred links or lines took seconds. These matchers walk the text once
// instead. Each is an object with the `exec` and `test` of a regular
// expression, so the reader's tokenizer uses it where it used the pattern.
//
// They are written for one release of the Markdown library, marked 18.4.1,
// which package.json names exactly. They stand in for its rules by their
// private names, which any release may rename, drop or rewrite. Before
// raising that version, re-check:
// - that each name the reading replaces (readingRules in markdown.ts) is
//   still a pattern of the library's rules: block.paragraph, block.table,
//   block.lheading, block.lheadingAfterDef, block.blockquote, block.newline,
//   block.code, block.def; inline.link, inline.reflink, inline.nolink,
//   inline.text, inline.url, inline.code, inline.blockSkip,
//   inline.anyPunctuationOutsideCode, inline.reflinkSearch,
//   inline.emStrongRDelimAst, inline.emStrongRDelimUnd, inline.delRDelim;
//   other.listItemRegex, other.tableHeader, other.doubleBlankLine;
// - each replaced pattern's source against the pattern written in the
//   comment of its stand-in here: its white space, the characters it
//   refuses, how deep it lets brackets and parentheses nest, its groups.
//   The matchers that read a pattern's shape (paragraph, block quote, table,
//   underlined heading) fall back to the library's pattern when the shape
//   changed, which is correct but slow in JavaScriptCore; the others stand in
//   whatever the pattern has become;
// - the tokenizer's rule methods and the lexer's blockTokens and
//   inlineTokens, which markdown.ts overrides;
// - then run markdown-rules.test.ts (each stand-in against the library's
//   pattern, on generated text and on its table of boundary inputs),
//   markdown.test.ts and bench/markdown.mjs.

// Character classes of the patterns, for the first 128 code points.
const WORD = 1; // [A-Za-z0-9]
const MAIL = 2; // the address characters of the inline text pattern: [a-zA-Z0-9.!#$%&'*+/=?_`{|}~-]
const LOCAL = 4; // the address characters of the link pattern: [A-Za-z0-9._+-]
const STOP = 8; // where inline text stops for other syntax: [\\<![`*~_]
const HOST = 16; // [a-zA-Z0-9-_]
const LABEL = 32; // [a-zA-Z0-9-] (a domain name's characters in a web address)
const TEXT_LOCAL = 64; // [A-Za-z0-9.+-]: a mail address's first part, where inline text stops

const CLASS = new Uint8Array(128);
function mark(chars: string, bit: number): void {
  for (const c of chars) CLASS[c.charCodeAt(0)] |= bit;
}
const ALNUM = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
mark(ALNUM, WORD | MAIL | LOCAL | HOST | LABEL);
mark(".!#$%&'*+/=?_`{|}~-", MAIL);
mark('._+-', LOCAL);
mark('\\<![`*~_', STOP);
mark('-_', HOST);
mark('-', LABEL);
mark(ALNUM + '.+-', TEXT_LOCAL);

function has(c: number, bit: number): boolean {
  return c < 128 && (CLASS[c] & bit) !== 0;
}

function isLetter(c: number): boolean {
  return (c >= 0x41 && c <= 0x5a) || (c >= 0x61 && c <= 0x7a);
}

// The characters of \s.
function isSpace(c: number): boolean {
  return (
    c === 0x20 ||
    (c >= 0x09 && c <= 0x0d) ||
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

// The characters that . does not match.
function isLineEnd(c: number): boolean {
  return c === 0x0a || c === 0x0d || c === 0x2028 || c === 0x2029;
}

// The end of the run of the character `c` from `at`, at most `most` long.
function charRunEnd(s: string, at: number, c: number, most = Infinity): number {
  let i = at;
  while (i - at < most && s.charCodeAt(i) === c) i++;
  return i;
}

// The end of the run of characters of class `bit` from `at`.
function classRunEnd(s: string, at: number, bit: number): number {
  let i = at;
  while (has(s.charCodeAt(i), bit)) i++;
  return i;
}

// The end of [ \t]* from `at`.
function spacesAndTabsEnd(s: string, at: number): number {
  let i = at;
  while (s.charCodeAt(i) === 0x20 || s.charCodeAt(i) === 0x09) i++;
  return i;
}

// The end of "\n[ \t]*" at `at` when a line break is there; else `at`.
function nextLineIndentEnd(s: string, at: number): number {
  return s.charCodeAt(at) === 0x0a ? spacesAndTabsEnd(s, at + 1) : at;
}

// The end of the blank lines from `at`: (?:[ \t]*(?:\n|$))*
function blankLinesEnd(s: string, at: number): number {
  let i = at;
  for (;;) {
    const j = spacesAndTabsEnd(s, i);
    if (s.charCodeAt(j) === 0x0a) i = j + 1;
    else return j === s.length ? j : i;
  }
}

// A part from the opening mark at `at` to the first `close` not escaped by a
// backslash: its end, or -1. `inner(i)` reads any other character at `i`:
// where the part goes on, or -1 where the part may not hold it.
function delimitedEnd(s: string, at: number, close: number, inner: (i: number) => number = (i) => i + 1): number {
  for (let i = at + 1; i < s.length;) {
    const c = s.charCodeAt(i);
    if (c === 0x5c) {
      if (i + 1 >= s.length) return -1;
      i += 2;
    } else if (c === close) return i + 1;
    else if ((i = inner(i)) < 0) return -1;
  }
  return -1;
}

/** The result of `exec` for a match from `start` to `end` of `input`. */
function matchOf(input: string, start: number, end: number, groups: (string | undefined)[]): RegExpExecArray {
  const m = [input.slice(start, end), ...groups] as unknown as RegExpExecArray;
  m.index = start;
  m.input = input;
  return m;
}

/** The result of `exec` for a match of `length` at the start of `input`. */
function result(input: string, length: number, groups: (string | undefined)[]): RegExpExecArray {
  return matchOf(input, 0, length, groups);
}

/** A pattern's stand-in: `exec` and `test` as the reader's tokenizer uses them. */
export interface Matcher {
  exec(src: string): RegExpExecArray | null;
  test(src: string): boolean;
}

function matcher(exec: (src: string) => RegExpExecArray | null): Matcher & RegExp {
  return { exec, test: (src: string) => exec(src) !== null } as Matcher & RegExp;
}

/**
 * Where runs of address characters end in the inline text being read: the
 * inline text pattern asks at every stop whether such a run follows and ends
 * in "@", and asked anew each time that was a quadratic walk. The reader's
 * tokenizer reads an inline run from its start, each step on what is left
 * of it; `enter` and `leave` follow the nested runs (emphasis, link texts),
 * and `reading` names the rest of the run that the next step reads, so that
 * positions in it are positions from the end of the run.
 */
export class InlineRuns {
  private run = '';
  private ends: (Int32Array | undefined)[] = [];
  private backticks: BacktickRuns | undefined;
  private stack: [string, (Int32Array | undefined)[], BacktickRuns | undefined][] = [];
  reading: string | null = null;

  enter(run: string): void {
    this.stack.push([this.run, this.ends, this.backticks]);
    this.run = run;
    this.ends = [];
    this.backticks = undefined;
  }

  leave(): void {
    [this.run, this.ends, this.backticks] = this.stack.pop() ?? ['', [], undefined];
  }

  // Where `src` starts in the run, when it is the rest of the run being read; else -1.
  private offsetOf(src: string): number {
    const offset = this.run.length - src.length;
    return src === this.reading && offset >= 0 ? offset : -1;
  }

  /**
   * For `src` from `at` opening a run of backticks: where the first later run
   * of as many backticks starts (the closing of a code span), or -1.
   */
  closingBackticks(src: string, at: number, open: number): number {
    const offset = this.offsetOf(src);
    // `at` opens a whole run of the text being read.
    if (offset >= 0 && (offset + at === 0 || this.run.charCodeAt(offset + at - 1) !== 0x60)) {
      this.backticks ??= new BacktickRuns(this.run);
      const next = this.backticks.sameNext(offset + at);
      return next < 0 ? -1 : next - offset;
    }
    return sameBackticksAfter(src, open, open - at);
  }

  /** Where the run of characters of class `bit` from `at` of `src` ends. */
  runEnd(src: string, at: number, bit: number): number {
    const offset = this.offsetOf(src);
    if (offset < 0) return classRunEnd(src, at, bit);
    const run = this.run;
    let ends = this.ends[bit];
    if (!ends) {
      ends = new Int32Array(run.length + 1);
      ends[run.length] = run.length;
      for (let i = run.length - 1; i >= 0; i--) ends[i] = has(run.charCodeAt(i), bit) ? ends[i + 1] : i;
      this.ends[bit] = ends;
    }
    return ends[Math.min(offset + at, run.length)] - offset;
  }
}

// The start of the first run of exactly `length` backticks at or after `from`, or -1.
function sameBackticksAfter(s: string, from: number, length: number): number {
  for (let r = s.indexOf('`', from); r >= 0;) {
    const end = charRunEnd(s, r, 0x60);
    if (end - r === length) return r;
    r = s.indexOf('`', end);
  }
  return -1;
}

/**
 * The inline code pattern ^(`+)([^`]|[^`][\s\S]*?[^`])\1(?!`): backticks,
 * then text up to the first later run of as many backticks.
 */
export function codeSpanMatcher(runs: InlineRuns): Matcher & RegExp {
  return matcher((s) => {
    if (s.charCodeAt(0) !== 0x60) return null;
    const open = charRunEnd(s, 0, 0x60);
    if (open >= s.length) return null;
    const close = runs.closingBackticks(s, 0, open);
    if (close < 0) return null;
    return result(s, close + open, [s.slice(0, open), s.slice(open, close)]);
  });
}

// Two or more spaces and a line break from `at`.
function spacesThenBreak(s: string, at: number): boolean {
  const i = charRunEnd(s, at, 0x20);
  return i - at >= 2 && s.charCodeAt(i) === 0x0a;
}

function mailtoAt(s: string, at: number): boolean {
  return s.startsWith('mailto:', at) || s.startsWith('xmpp:', at);
}

// (?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\/ at `at`.
function schemeAt(s: string, at: number): boolean {
  const lower = (i: number) => s.charCodeAt(at + i) | 0x20;
  let i: number;
  if (lower(0) === 0x68 && lower(1) === 0x74 && lower(2) === 0x74 && lower(3) === 0x70) i = lower(4) === 0x73 ? 5 : 4;
  else if (lower(0) === 0x66 && lower(1) === 0x74 && lower(2) === 0x70) i = 3;
  else return false;
  return s.startsWith('://', at + i);
}

/**
 * The GitHub-flavoured inline text pattern (with look-behind):
 * text up to the next place where other inline syntax, a web address, a
 * mail address or a hard line break may start.
 */
export function inlineTextMatcher(runs: InlineRuns): Matcher & RegExp {
  // The run of address characters from `at` is not empty and ends in "@".
  const mailAt = (s: string, at: number) => {
    const end = runs.runEnd(s, at, MAIL);
    return end > at && s.charCodeAt(end) === 0x40;
  };
  return matcher((s) => {
    const n = s.length;
    if (n === 0) return null;
    // [A-Za-z0-9.+-]+(?=@)
    const i = classRunEnd(s, 0, TEXT_LOCAL);
    if (i > 0 && s.charCodeAt(i) === 0x40) return result(s, i, [undefined]);
    // [^a-zA-Z0-9](?=(?:mailto|xmpp):)
    const c0 = s.charCodeAt(0);
    if (!has(c0, WORD) && mailtoAt(s, 1)) return result(s, 1, [undefined]);
    // (`+|~+|[^`~]) then the rest
    let p = 1;
    if (c0 === 0x60 || c0 === 0x7e) while (p < n && s.charCodeAt(p) === c0) p++;
    const first = s.slice(0, p);
    const c = s.charCodeAt(p);
    if (c === 0x60 || c === 0x7e || spacesThenBreak(s, p) || mailAt(s, p)) return result(s, p, [first]);
    for (let q = p; ; q++) {
      if (q >= n) return result(s, n, [first]);
      const d = s.charCodeAt(q);
      if (has(d, STOP)) return result(s, q, [first]);
      if ((d === 0x68 || d === 0x48 || d === 0x66 || d === 0x46) && !isLetter(s.charCodeAt(q - 1)) && schemeAt(s, q)) return result(s, q, [first]);
      if (d === 0x77 && s.startsWith('www.', q)) {
        const b = s.charCodeAt(q - 1);
        if (isSpace(b) || b === 0x2a || b === 0x5f || b === 0x7e || b === 0x28) return result(s, q, [first]);
      }
      if (d !== 0x20 && spacesThenBreak(s, q + 1)) return result(s, q + 1, [first]);
      if (!has(d, WORD) && mailtoAt(s, q + 1)) return result(s, q + 1, [first]);
      if (!has(d, MAIL) && mailAt(s, q + 1)) return result(s, q + 1, [first]);
    }
  });
}

// [A-Za-z0-9._+-]+@[a-zA-Z0-9-_]+(?:\.[a-zA-Z0-9-_]*[a-zA-Z0-9])+(?![\w-]) from
// `at`: the end of the address, or -1. `runs`, when given, answers for the
// run of address characters before the "@" from what it has walked already.
function mailAddressEnd(s: string, at: number, runs?: InlineRuns): number {
  const local = runs ? runs.runEnd(s, at, LOCAL) : classRunEnd(s, at, LOCAL);
  if (local === at || s.charCodeAt(local) !== 0x40) return -1;
  let i = classRunEnd(s, local + 1, HOST);
  if (i === local + 1) return -1;
  // The parts after dots, each ending in a letter or digit; the address
  // ends after the last part that no word character or "-" follows (after
  // any part but the last a dot follows).
  const partEnds: number[] = [];
  while (s.charCodeAt(i) === 0x2e) {
    let j = i + 1;
    let lastWord = -1;
    while (has(s.charCodeAt(j), HOST)) {
      if (has(s.charCodeAt(j), WORD)) lastWord = j;
      j++;
    }
    if (lastWord < 0) break;
    partEnds.push(lastWord + 1);
    i = lastWord + 1;
    if (lastWord + 1 < j) break;
  }
  for (let k = partEnds.length - 1; k >= 0; k--) {
    const next = s.charCodeAt(partEnds[k]);
    if (!has(next, HOST)) return partEnds[k];
  }
  return -1;
}

/** The GitHub-flavoured literal link pattern: a web address, or a mail address with or without its scheme. */
export function urlMatcher(runs: InlineRuns): Matcher & RegExp {
  return matcher((s) => {
    // mailto:address or xmpp:address(/resource)
    for (const scheme of ['mailto:', 'xmpp:']) {
      if (!s.startsWith(scheme)) continue;
      let end = mailAddressEnd(s, scheme.length);
      if (end < 0) break;
      if (scheme === 'xmpp:' && s.charCodeAt(end) === 0x2f) {
        let j = end + 1;
        while (j < s.length && (has(s.charCodeAt(j), WORD) || s.charCodeAt(j) === 0x40 || s.charCodeAt(j) === 0x2e)) j++;
        if (j > end + 1) end = j;
      }
      return result(s, end, [undefined, undefined]);
    }
    // (scheme:// or www.) then a domain character, then anything but space and "<"
    let prefix = 0;
    if (schemeAt(s, 0)) prefix = s.indexOf('://') + 3;
    else if (s.startsWith('www.')) prefix = 4;
    if (prefix > 0 && has(s.charCodeAt(prefix), LABEL)) {
      let j = prefix + 1;
      while (j < s.length && s.charCodeAt(j) !== 0x3c && !isSpace(s.charCodeAt(j))) j++;
      return result(s, j, [s.slice(0, prefix), undefined]);
    }
    const end = mailAddressEnd(s, 0, runs);
    return end < 0 ? null : result(s, end, [undefined, '@']);
  });
}

// One character of a bare link destination: \\[^ \t\n\x00-\x1f] (two),
// \\(?=[ \t\n]) (one) or [^ \t\n\x00-\x1f\\()] (one); 0 when none starts at `i`.
function destinationChar(s: string, i: number): number {
  if (i >= s.length) return 0;
  const c = s.charCodeAt(i);
  if (c === 0x5c) {
    if (i + 1 >= s.length) return 0;
    const d = s.charCodeAt(i + 1);
    if (d === 0x20 || d === 0x09 || d === 0x0a) return 1;
    return d < 0x20 ? 0 : 2;
  }
  return c === 0x20 || c < 0x20 || c === 0x28 || c === 0x29 ? 0 : 1;
}

// The end of a run of bare destination characters from `at`, with
// parenthesised parts (?:\((?:char|inner)*\)) nesting at most `depth` levels.
function bareDestinationEnd(s: string, at: number, depth: number): number {
  let i = at;
  for (;;) {
    const step = destinationChar(s, i);
    if (step) i += step;
    else if (depth > 0 && s.charCodeAt(i) === 0x28) {
      const end = bareDestinationEnd(s, i + 1, depth - 1);
      if (s.charCodeAt(end) !== 0x29) return i;
      i = end + 1;
    } else return i;
  }
}

// A destination in angle brackets from the "<" at `at`: <(?:\\.|[^\n<>\\])*>. Its end, or -1.
function angleDestinationEnd(s: string, at: number): number {
  let i = at + 1;
  for (;;) {
    const c = s.charCodeAt(i);
    if (c === 0x5c && i + 1 < s.length && !isLineEnd(s.charCodeAt(i + 1))) i += 2;
    else if (i < s.length && c !== 0x0a && c !== 0x3c && c !== 0x3e && c !== 0x5c) i++;
    else break;
  }
  return s.charCodeAt(i) === 0x3e ? i + 1 : -1;
}

// A destination from `at`: in angle brackets where a "<" opens it, else what
// `bare` reads. Its end, or -1.
function destinationEnd(s: string, at: number, bare: (s: string, at: number) => number): number {
  return s.charCodeAt(at) === 0x3c ? angleDestinationEnd(s, at) : bare(s, at);
}

// A link's destination without angle brackets, empty only right before the ")". Its end, or -1.
function bareLinkDestinationEnd(s: string, at: number): number {
  const i = bareDestinationEnd(s, at, 3);
  return i === at && s.charCodeAt(i) !== 0x29 ? -1 : i;
}

// A link title from `at`: "…", '…' or (…), with backslash escapes. Its end, or -1.
function titleEnd(s: string, at: number): number {
  const open = s.charCodeAt(at);
  if (open === 0x28) return delimitedEnd(s, at, 0x29, (i) => (s.charCodeAt(i) === 0x28 ? -1 : i + 1));
  return open === 0x22 || open === 0x27 ? delimitedEnd(s, at, open) : -1;
}

// After a destination that ends at `at` and the blanks up to `titleAt`: a
// title that `title` reads (its end, or -1) and then what `closing` reads
// (its end, or -1); failing that, what `closing` reads right after the
// destination. The end and the title, or null.
function titledEnd(
  s: string,
  at: number,
  titleAt: number,
  title: (s: string, at: number) => number,
  closing: (s: string, at: number) => number,
): [number, string | undefined] | null {
  if (titleAt > at) {
    const end = title(s, titleAt);
    if (end >= 0) {
      const after = closing(s, end);
      if (after >= 0) return [after, s.slice(titleAt, end)];
    }
  }
  const after = closing(s, at);
  return after < 0 ? null : [after, undefined];
}

// The end of [ \t\n]* from `at`.
function blanksEnd(s: string, at: number): number {
  let i = at;
  while (s.charCodeAt(i) === 0x20 || s.charCodeAt(i) === 0x09 || s.charCodeAt(i) === 0x0a) i++;
  return i;
}

// The end of [ \t\n]*\) from `at`, or -1.
function closingParenEnd(s: string, at: number): number {
  const i = blanksEnd(s, at);
  return s.charCodeAt(i) === 0x29 ? i + 1 : -1;
}

// What follows a link's "](": [ \t\n]*(destination)(?:(?:[ \t]+(?:\n[ \t]*)?|\n[ \t]*)(title))?[ \t\n]*\)
// from `at`. The end, the destination and the title, or null.
function linkTail(s: string, at: number): [number, string, string | undefined] | null {
  const start = blanksEnd(s, at);
  const i = destinationEnd(s, start, bareLinkDestinationEnd);
  if (i < 0) return null;
  // The title, after blanks holding at most one line break.
  const tail = titledEnd(s, i, nextLineIndentEnd(s, spacesAndTabsEnd(s, i)), titleEnd, closingParenEnd);
  return tail && [tail[0], s.slice(start, i), tail[1]];
}

// A bracketed part of a link text, holding at most one more level of
// brackets: \[(?:\[(?:\\[\s\S]|[^\[\]\\])*\]|\\[\s\S]|[^\[\]\\])*\]. Its end, or -1.
function bracketsEnd(s: string, at: number, depth: number): number {
  return delimitedEnd(s, at, 0x5d, (i) => {
    if (s.charCodeAt(i) !== 0x5b) return i + 1;
    return depth === 0 ? -1 : bracketsEnd(s, i, depth - 1);
  });
}

/**
 * A link's text, read as the link pattern reads it: the shortest run of
 * parts (bracketed parts, escapes, code spans, other characters) after
 * which `after(end)` accepts what follows. A run of backticks right before
 * a "]" may also stand alone, which the pattern tries after every longer
 * reading has failed. Returns the end of the text and what `after` gave.
 */
function linkText<T>(s: string, at: number, after: (end: number) => T | null, maxParts = Infinity): [number, T] | null {
  const alternatives: number[] = [];
  let i = at;
  // Parts other than single characters so far.
  let parts = 0;
  for (;;) {
    if (s.charCodeAt(i) === 0x5d) {
      const found = after(i);
      if (found !== null) return [i, found];
      break;
    }
    if (i >= s.length) break;
    const c = s.charCodeAt(i);
    if ((c === 0x5b || c === 0x5c || c === 0x60) && ++parts > maxParts) break;
    if (c === 0x5b) {
      const end = bracketsEnd(s, i, 1);
      if (end < 0) break;
      i = end;
    } else if (c === 0x5c) {
      if (i + 1 >= s.length) break;
      i += 2;
    } else if (c === 0x60) {
      const open = charRunEnd(s, i, 0x60);
      const next = s.indexOf('`', open + 1);
      // Two or more backticks right before "]" also stand alone.
      const alone = open - i >= 2 && s.charCodeAt(open) === 0x5d;
      if (next >= 0 && open < s.length) {
        if (alone) alternatives.push(open);
        i = charRunEnd(s, next, 0x60);
      } else if (alone) i = open;
      else break;
    } else i++;
  }
  // Back to the latest place where a run of backticks could stand alone.
  while (alternatives.length) {
    const end = alternatives.pop()!;
    const found = after(end);
    if (found !== null) return [end, found];
  }
  return null;
}

// Where the "[" that opens a link or a reference is: after a "!" or at the start; -1 when none is.
function linkOpen(s: string): number {
  const open = s.charCodeAt(0) === 0x21 ? 1 : 0;
  return s.charCodeAt(open) === 0x5b ? open : -1;
}

/** The inline link pattern: ![text](destination "title") or [text](destination "title"). */
export function linkMatcher(): Matcher & RegExp {
  return matcher((s) => {
    const open = linkOpen(s);
    if (open < 0) return null;
    const found = linkText(s, open + 1, (end) => (s.charCodeAt(end + 1) === 0x28 ? linkTail(s, end + 2) : null));
    if (!found) return null;
    const [textEnd, [end, destination, title]] = found;
    return result(s, end, [s.slice(open + 1, textEnd), destination, title]);
  });
}

// A reference label: (?!\s*\])(?:\\[\s\S]|[^\[\]\\\n]|\n(?![ \t]*\n))+ from
// `at`, ending right before a "]". Its end, or -1.
function referenceLabelEnd(s: string, at: number): number {
  let i = at;
  while (isSpace(s.charCodeAt(i))) i++;
  if (s.charCodeAt(i) === 0x5d) return -1;
  i = at;
  for (;;) {
    const c = s.charCodeAt(i);
    if (i >= s.length || c === 0x5b || c === 0x5d) break;
    if (c === 0x5c) {
      if (i + 1 >= s.length) break;
      i += 2;
    } else if (c === 0x0a) {
      if (s.charCodeAt(spacesAndTabsEnd(s, i + 1)) === 0x0a) break;
      i++;
    } else i++;
  }
  return i > at && s.charCodeAt(i) === 0x5d ? i : -1;
}

/** The full reference link pattern: [text][label], with or without "!". */
export function referenceLinkMatcher(): Matcher & RegExp {
  return matcher((s) => {
    const open = linkOpen(s);
    if (open < 0) return null;
    const found = linkText(s, open + 1, (end) => {
      if (s.charCodeAt(end + 1) !== 0x5b) return null;
      const labelEnd = referenceLabelEnd(s, end + 2);
      return labelEnd < 0 ? null : labelEnd;
    });
    if (!found) return null;
    const [textEnd, labelEnd] = found;
    return result(s, labelEnd + 1, [s.slice(open + 1, textEnd), s.slice(textEnd + 2, labelEnd)]);
  });
}

/** The short reference link pattern: [label] or [label][], with or without "!". */
export function shortReferenceMatcher(): Matcher & RegExp {
  return matcher((s) => {
    const open = linkOpen(s);
    if (open < 0) return null;
    const end = referenceLabelEnd(s, open + 1);
    if (end < 0) return null;
    const length = s.startsWith('[]', end + 1) ? end + 3 : end + 1;
    return result(s, length, [s.slice(open + 1, end)]);
  });
}

// A definition's title from `at`: "…" or (…) as in a link, or '…' that holds
// no blank line. Its end, or -1.
function definitionTitleEnd(s: string, at: number): number {
  if (s.charCodeAt(at) !== 0x27) return titleEnd(s, at);
  return delimitedEnd(s, at, 0x27, (i) => (s.charCodeAt(i) === 0x0a && s.charCodeAt(i + 1) === 0x0a ? -1 : i + 1));
}

// " *(?:\n+|$)" from `at`: the end, or -1.
function lineEndAfterSpaces(s: string, at: number): number {
  const i = charRunEnd(s, at, 0x20);
  if (i === s.length) return i;
  return s.charCodeAt(i) === 0x0a ? charRunEnd(s, i, 0x0a) : -1;
}

// The end of a run of at least one character other than white space from `at`, or -1.
function nonSpaceEnd(s: string, at: number): number {
  let i = at;
  while (i < s.length && !isSpace(s.charCodeAt(i))) i++;
  return i === at ? -1 : i;
}

/**
 * The link reference definition pattern:
 * [label]: destination "title", at most three spaces in, the destination
 * and the title each possibly on the next line.
 */
export function definitionMatcher(): Matcher & RegExp {
  return matcher((s) => {
    const open = charRunEnd(s, 0, 0x20, 3);
    if (s.charCodeAt(open) !== 0x5b) return null;
    const labelEnd = referenceLabelEnd(s, open + 1);
    if (labelEnd < 0 || s.charCodeAt(labelEnd + 1) !== 0x3a) return null;
    // " *(?:\n[ \t]*)?" then the destination: <…> or a run of non-space that does not start with "<".
    const start = nextLineIndentEnd(s, charRunEnd(s, labelEnd + 2, 0x20));
    const i = destinationEnd(s, start, nonSpaceEnd);
    if (i < 0) return null;
    // The title, after spaces, or after spaces, a line break and blanks.
    const tail = titledEnd(s, i, nextLineIndentEnd(s, charRunEnd(s, i, 0x20)), definitionTitleEnd, lineEndAfterSpaces);
    return tail && result(s, tail[0], [s.slice(open + 1, labelEnd), s.slice(start, i), tail[1]]);
  });
}

/** Blank lines from the start: ^(?:[ \t]*(?:\n|$))+ */
export function blankLinesMatcher(): Matcher & RegExp {
  return matcher((s) => {
    const end = blankLinesEnd(s, 0);
    // The end is 0 where no blank line opens the text, or where the text is empty: one blank line.
    return end > 0 || s.length === 0 ? result(s, end, []) : null;
  });
}

/** Indented code: lines opening with four spaces or a tab, with the blank lines between them. */
export function indentedCodeMatcher(): Matcher & RegExp {
  return matcher((s) => {
    let i = 0;
    let last = -1;
    let lastStart = 0;
    for (;;) {
      // (?: {4}| {0,3}\t)[^\n]+
      const start = i;
      let j = charRunEnd(s, i, 0x20, 4);
      if (j - i < 4) {
        if (s.charCodeAt(j) !== 0x09) break;
        j++;
      }
      if (j >= s.length || s.charCodeAt(j) === 0x0a) break;
      const lineBreak = s.indexOf('\n', j);
      i = lineBreak < 0 ? s.length : lineBreak;
      // (?:\n(?:[ \t]*(?:\n|$))*)?
      if (s.charCodeAt(i) === 0x0a) i = blankLinesEnd(s, i + 1);
      last = i;
      lastStart = start;
    }
    return last < 0 ? null : result(s, last, [s.slice(lastStart, last)]);
  });
}

/** Whether the text ends in a blank line after a line break: \n[ \t]*\n[ \t]*$ */
export function endsInBlankLineMatcher(): Matcher & RegExp {
  return matcher((s) => {
    let i = s.length;
    for (let line = 0; line < 2; line++) {
      while (s.charCodeAt(i - 1) === 0x20 || s.charCodeAt(i - 1) === 0x09) i--;
      if (s.charCodeAt(i - 1) !== 0x0a) return null;
      i--;
    }
    return matchOf(s, i, s.length, []);
  });
}

// The parenthesised group that opens at `at` of a pattern's source.
function groupAt(source: string, at: number): string | null {
  let depth = 0;
  for (let i = at; i < source.length; i++) {
    const c = source[i];
    if (c === '\\') i++;
    else if (c === '[') {
      for (i++; i < source.length && source[i] !== ']'; i++) if (source[i] === '\\') i++;
    } else if (c === '(') depth++;
    else if (c === ')' && --depth === 0) return source.slice(at, i + 1);
  }
  return null;
}

// What the look-ahead group (?!…) refuses, as a sticky pattern.
function refusedBy(group: string): RegExp {
  return new RegExp(`(?:${group.slice(3, -1)})`, 'y');
}

// A paragraph's line after its first: (?:\n(?!interruptions)[^\n]+), the
// first such group in `source`, as a sticky pattern.
function continuationOf(source: string): RegExp | null {
  const at = source.indexOf('(?:\\n(?!');
  const group = at < 0 ? null : groupAt(source, at);
  return group && group.endsWith('[^\\n]+)') ? new RegExp(group.slice(3, -1), 'y') : null;
}

// The end of [^\n]+(?:\n(?!…)[^\n]+)* from `at` (at least one character
// there), the lines after the first read with the sticky `continuation`.
function paragraphEnd(s: string, at: number, continuation: RegExp): number {
  let i = s.indexOf('\n', at);
  if (i < 0) return s.length;
  for (;;) {
    continuation.lastIndex = i;
    if (!continuation.test(s)) return i;
    i = continuation.lastIndex;
    if (i >= s.length) return i;
  }
}

const PARAGRAPH_HEAD = '^([^\\n]+';

/**
 * The paragraph pattern ^([^\n]+(?:\n(?!…)[^\n]+)*), read a line at a time,
 * or null when `paragraph` has another shape.
 */
export function paragraphMatcher(paragraph: RegExp): (Matcher & RegExp) | null {
  const continuation = continuationOf(paragraph.source);
  if (!continuation || paragraph.source !== `${PARAGRAPH_HEAD}(?:${continuation.source})*)`) return null;
  return matcher((s) => {
    if (s.length === 0 || s.charCodeAt(0) === 0x0a) return null;
    const end = paragraphEnd(s, 0, continuation);
    const text = s.slice(0, end);
    return result(s, end, [text]);
  });
}

/**
 * The block quote pattern: a first line opening with ">" (its text, unless
 * blank or indented as code, runs on over the lines a paragraph would take),
 * then every further line opening with ">" in the same way. Read a line at a
 * time, or null when `blockquote` has another shape.
 */
export function blockquoteMatcher(blockquote: RegExp): (Matcher & RegExp) | null {
  const source = blockquote.source;
  const continuation = continuationOf(source);
  if (!continuation) return null;
  const para = `(([^\\n]+(?:${continuation.source})*))`;
  const first = `( {0,3}> ?(?:(?![ \\t]*(?:\\n|$)| {4})${para}|[^\\n]*)(?:\\n|$))`;
  const next = `(?: {0,3}> ?(?:(?![ \\t]*(?:\\n|$))${para}|[^\\n]*)(?:\\n|$))*`;
  if (source !== `^${first}${next}`) return null;
  // One line's quote: the end, or -1. `opening` also refuses text indented as code.
  const quoteLine = (s: string, at: number, opening: boolean): number => {
    let i = charRunEnd(s, at, 0x20, 3);
    if (s.charCodeAt(i) !== 0x3e) return -1;
    i++;
    if (s.charCodeAt(i) === 0x20) i++;
    const j = spacesAndTabsEnd(s, i);
    const blank = j >= s.length || s.charCodeAt(j) === 0x0a;
    const code = opening && s.startsWith('    ', i);
    let end: number;
    if (!blank && !code) end = paragraphEnd(s, i, continuation);
    else {
      end = s.indexOf('\n', i);
      if (end < 0) end = s.length;
    }
    return s.charCodeAt(end) === 0x0a ? end + 1 : end;
  };
  return matcher((s) => {
    let end = quoteLine(s, 0, true);
    if (end < 0) return null;
    const firstEnd = end;
    for (;;) {
      const next = end < s.length ? quoteLine(s, end, false) : -1;
      if (next < 0) break;
      end = next;
    }
    // The groups of the first line, and those of the last further line.
    return result(s, end, [s.slice(0, firstEnd), undefined, undefined, undefined, undefined, undefined, undefined, undefined]);
  });
}

/** A global pattern's stand-in: `exec` from `lastIndex`, and the string methods that take a pattern. */
interface GlobalMatcher {
  lastIndex: number;
  readonly global: true;
  exec(s: string): RegExpExecArray | null;
  test(s: string): boolean;
  [Symbol.replace](s: string, replacer: (...args: unknown[]) => string): string;
  [Symbol.matchAll](s: string): IterableIterator<RegExpExecArray>;
}

// `find(s, from)` gives the first match at or after `from`: its start, its
// end and its groups, or null. Matches are never empty.
function globalMatcher(find: (s: string, from: number) => [number, number, (string | undefined)[]] | null): GlobalMatcher & RegExp {
  const at = (s: string, from: number): RegExpExecArray | null => {
    const found = find(s, from);
    return found && matchOf(s, ...found);
  };
  const self: GlobalMatcher = {
    lastIndex: 0,
    global: true,
    exec(s) {
      const m = this.lastIndex > s.length ? null : at(s, this.lastIndex);
      this.lastIndex = m ? m.index + m[0].length : 0;
      return m;
    },
    test(s) {
      return this.exec(s) !== null;
    },
    [Symbol.replace](s, replacer) {
      let out = '';
      let last = 0;
      for (let m = at(s, 0); m; m = at(s, m.index + m[0].length)) {
        out += s.slice(last, m.index) + replacer(...m, m.index, s);
        last = m.index + m[0].length;
      }
      return out + s.slice(last);
    },
    *[Symbol.matchAll](s) {
      for (let m = at(s, 0); m; m = at(s, m.index + m[0].length)) yield m;
    },
  };
  return self as GlobalMatcher & RegExp;
}

// `make(s)` for the text last asked about, made anew for another text.
function lastMade<T>(make: (s: string) => T): (s: string) => T {
  let text = '';
  let made = make('');
  return (s) => {
    if (s !== text) {
      text = s;
      made = make(s);
    }
    return made;
  };
}

// Runs of backticks in `s`: for the run starting at each position, its end
// and the start of the next run after it of the same length (-1 where no run
// starts, or for no later run), made when first asked for.
class BacktickRuns {
  private ends: Int32Array | null = null;
  private next: Int32Array | null = null;
  private readonly s: string;

  constructor(s: string) {
    this.s = s;
  }

  private table(): void {
    const s = this.s;
    const ends = new Int32Array(s.length + 1).fill(-1);
    const next = new Int32Array(s.length + 1).fill(-1);
    const latest = new Map<number, number>();
    let end = s.length;
    for (let i = s.length - 1; i >= 0; i--) {
      if (s.charCodeAt(i) !== 0x60) {
        end = i;
        continue;
      }
      if (i > 0 && s.charCodeAt(i - 1) === 0x60) continue;
      ends[i] = end;
      next[i] = latest.get(end - i) ?? -1;
      latest.set(end - i, i);
    }
    this.ends = ends;
    this.next = next;
  }

  /** The end of the run that starts at `i`, or -1 when none starts there. */
  end(i: number): number {
    if (!this.ends) this.table();
    return this.ends![i];
  }

  /** The start of the next run after the one at `i` of the same length, or -1. */
  sameNext(i: number): number {
    if (!this.next) this.table();
    return this.next![i];
  }
}

// The end of (?:\\[\s\S]|[^\\\(\)])* from `at`.
function parenFreeEnd(s: string, at: number): number {
  let i = at;
  for (;;) {
    const c = s.charCodeAt(i);
    if (i >= s.length || c === 0x28 || c === 0x29) return i;
    if (c === 0x5c) {
      if (i + 1 >= s.length) return i;
      i += 2;
    } else i++;
  }
}

/**
 * The pattern that finds what emphasis may not cross: an inline link (its
 * text may hold code spans of matching backticks), a code span not right
 * after a backtick, and anything in angle brackets. Groups: the backticks of
 * the link text's last code span, an empty group before a code span, and
 * the code span's backticks.
 */
export function inlineSkipMatcher(): GlobalMatcher & RegExp {
  const runsOf = lastMade((s) => new BacktickRuns(s));
  return globalMatcher((s, from) => {
    const runs = runsOf(s);
    // A code span of matching backticks from the run at `i`: its end, or -1.
    const codeSpan = (i: number): number => {
      const open = runs.end(i);
      const next = runs.sameNext(i);
      if (open >= s.length || next < 0) return -1;
      const close = s.indexOf('`', open);
      return close === next ? runs.end(next) : -1;
    };
    for (let p = from; p < s.length; p++) {
      const c = s.charCodeAt(p);
      if (c === 0x5b) {
        // \[(?:[^\[\]`]|(?<a>`+)[^`]+\k<a>(?!`))*?\]\( … \)
        let i = p + 1;
        let ticks: string | undefined;
        for (;;) {
          const d = s.charCodeAt(i);
          if (i >= s.length || d === 0x5b || d === 0x5d) break;
          if (d === 0x60) {
            const end = codeSpan(i);
            if (end < 0) break;
            ticks = s.slice(i, runs.end(i));
            i = end;
          } else {
            // Each repetition of the pattern's group starts without its capture.
            ticks = undefined;
            i++;
          }
        }
        if (s.charCodeAt(i) === 0x5d && s.charCodeAt(i + 1) === 0x28) {
          // (?:\\[\s\S]|[^\\\(\)]|\((?:\\[\s\S]|[^\\\(\)])*\))*\)
          let j = parenFreeEnd(s, i + 2);
          while (s.charCodeAt(j) === 0x28) {
            const k = parenFreeEnd(s, j + 1);
            if (s.charCodeAt(k) !== 0x29) break;
            j = parenFreeEnd(s, k + 1);
          }
          if (s.charCodeAt(j) === 0x29) return [p, j + 1, [ticks, undefined, undefined]];
        }
      } else if (c === 0x60) {
        // (?<!`)()(?<b>`+)[^`]+\k<b>(?!`)
        if (p > 0 && s.charCodeAt(p - 1) === 0x60) continue;
        const end = codeSpan(p);
        if (end >= 0) return [p, end, [undefined, '', s.slice(p, runs.end(p))]];
      } else if (c === 0x3c) {
        // <(?! )[^<>]*?>
        if (s.charCodeAt(p + 1) === 0x20) continue;
        for (let i = p + 1; i < s.length; i++) {
          const d = s.charCodeAt(i);
          if (d === 0x3e) return [p, i + 1, [undefined, undefined, undefined]];
          if (d === 0x3c) break;
        }
      }
    }
    return null;
  });
}

const PUNCTUATION_OR_SYMBOL = /^[\p{P}\p{S}]/u;

/**
 * The pattern that finds, for masking before emphasis is read, code spans
 * (their backticks), other runs of backticks, and escaped punctuation.
 * Groups: the code span's backticks, the escaped character.
 */
export function escapesOutsideCodeMatcher(): GlobalMatcher & RegExp {
  const runsOf = lastMade((s) => new BacktickRuns(s));
  return globalMatcher((s, from) => {
    const runs = runsOf(s);
    for (let p = from; p < s.length; p++) {
      const c = s.charCodeAt(p);
      if (c === 0x60) {
        // (`+)(?:[^`]|[^`][\s\S]*?[^`])\1(?!`): up to the next run of as many backticks.
        const open = charRunEnd(s, p, 0x60);
        // From the start of a run, or from the rest of a run whose first backticks an escape took.
        const next = runs.end(p) >= 0 ? runs.sameNext(p) : sameBackticksAfter(s, open, open - p);
        if (next >= 0 && open < s.length) return [p, runs.end(next), [s.slice(p, open), undefined]];
        return [p, open, [undefined, undefined]];
      }
      if (c === 0x5c && p + 1 < s.length) {
        const m = PUNCTUATION_OR_SYMBOL.exec(s.slice(p + 1, p + 3));
        if (m) return [p, p + 1 + m[0].length, [undefined, m[0]]];
      }
    }
    return null;
  });
}

// For each position of `s`, where a run of reference label parts from it
// ends (an escape is one part, any other character but a bracket one) and
// how many parts it holds; the ends of runs of white space.
function referenceParts(s: string): { end: Int32Array; count: Int32Array; space: Int32Array } {
  const n = s.length;
  const end = new Int32Array(n + 2);
  const count = new Int32Array(n + 2);
  const space = new Int32Array(n + 1);
  end[n] = end[n + 1] = n;
  space[n] = n;
  for (let i = n - 1; i >= 0; i--) {
    const c = s.charCodeAt(i);
    space[i] = isSpace(c) ? space[i + 1] : i;
    if (c === 0x5b || c === 0x5d || (c === 0x5c && i + 1 >= n)) {
      end[i] = i;
      count[i] = 0;
    } else {
      const next = c === 0x5c ? i + 2 : i + 1;
      end[i] = end[next];
      count[i] = count[next] + 1;
    }
  }
  return { end, count, space };
}

const MAX_REFERENCE_PARTS = 999;

/**
 * The pattern that finds reference links anywhere in a text, for masking
 * them before emphasis is read: [text][label] and [label] or [label][] (not
 * followed by "("), with or without "!", a label and the text's parts other
 * than single characters each at most 999. Groups: the text and the label
 * of the first form, the label of the second.
 */
export function referenceSearchMatcher(): GlobalMatcher & RegExp {
  const partsOf = lastMade(referenceParts);
  return globalMatcher((s, from) => {
    const parts = partsOf(s);
    // A label from `at` ending at a "]": the end, or -1.
    const labelEnd = (at: number): number => {
      const count = parts.count[at];
      const end = parts.end[at];
      if (count === 0 || count > MAX_REFERENCE_PARTS || s.charCodeAt(end) !== 0x5d) return -1;
      return s.charCodeAt(parts.space[at]) === 0x5d ? -1 : end;
    };
    for (let p = s.indexOf('[', from); p >= 0; p = s.indexOf('[', p + 1)) {
      const start = p > from && s.charCodeAt(p - 1) === 0x21 ? p - 1 : p;
      const full = linkText(
        s,
        p + 1,
        (end) => {
          if (s.charCodeAt(end + 1) !== 0x5b) return null;
          const e = labelEnd(end + 2);
          return e < 0 ? null : e;
        },
        MAX_REFERENCE_PARTS,
      );
      if (full) return [start, full[1] + 1, [s.slice(p + 1, full[0]), s.slice(full[0] + 2, full[1]), undefined]];
      const e = labelEnd(p + 1);
      if (e >= 0) {
        const label = s.slice(p + 1, e);
        if (s.startsWith('[]', e + 1) && s.charCodeAt(e + 3) !== 0x28) return [start, e + 3, [undefined, undefined, label]];
        if (s.charCodeAt(e + 1) !== 0x28) return [start, e + 1, [undefined, undefined, label]];
      }
    }
    return null;
  });
}

// A table's delimiter row from `at` to the end of its line:
// (?:\| *)?:?-+:? *(?:\| *:?-+:? *)*(?:\| *)?, read a cell at a time. Its end, or -1.
function delimiterRowEnd(s: string, at: number): number {
  let i = at;
  // :?-+:? * from `i`: whether a cell was read.
  const cell = (): boolean => {
    const dashes = s.charCodeAt(i) === 0x3a ? i + 1 : i;
    let j = charRunEnd(s, dashes, 0x2d);
    if (j === dashes) return false;
    if (s.charCodeAt(j) === 0x3a) j++;
    i = charRunEnd(s, j, 0x20);
    return true;
  };
  if (s.charCodeAt(i) === 0x7c) i = charRunEnd(s, i + 1, 0x20);
  if (!cell()) return -1;
  while (s.charCodeAt(i) === 0x7c) {
    i = charRunEnd(s, i + 1, 0x20);
    if (!cell()) break;
  }
  return i === s.length || s.charCodeAt(i) === 0x0a ? i : -1;
}

// A table's head from `at`: ` *([^\n ].*)\n {0,3}(delimiter row)`. The end of
// the head line, and the start and the end of the delimiter row, or null.
function tableHeadAt(s: string, at: number): [number, number, number] | null {
  const i = charRunEnd(s, at, 0x20);
  if (i >= s.length || s.charCodeAt(i) === 0x0a) return null;
  const lineEnd = s.indexOf('\n', i);
  if (lineEnd < 0) return null;
  for (let j = i + 1; j < lineEnd; j++) if (isLineEnd(s.charCodeAt(j))) return null;
  const k = charRunEnd(s, lineEnd + 1, 0x20, 3);
  const end = delimiterRowEnd(s, k);
  return end < 0 ? null : [lineEnd, k, end];
}

// The groups of a table's head at the start of `s` (the head line's text and
// the delimiter row) and where the delimiter row ends, or null.
function tableHead(s: string): [string[], number] | null {
  const head = tableHeadAt(s, 0);
  if (!head) return null;
  const [lineEnd, rowStart, rowEnd] = head;
  return [[s.slice(0, lineEnd).replace(/^ */, ''), s.slice(rowStart, rowEnd)], rowEnd];
}

// The head of a table: the pattern ^ *([^\n ].*)\n {0,3}(delimiter row)(?:\n|$)
// as it is written in the reader's rules, and where its line starts.
function tableHeadSource(tableHeader: RegExp): string {
  return tableHeader.source.slice(1, -'(?:\\n|$)'.length);
}

/** The table head pattern (a line, then a delimiter row), read a cell at a time, or null when `tableHeader` has another shape. */
export function tableHeadMatcher(tableHeader: RegExp): (Matcher & RegExp) | null {
  if (!tableHeader.source.startsWith('^ *([^\\n ].*)\\n {0,3}(') || !tableHeader.source.endsWith('(?:\\n|$)')) return null;
  return matcher((s) => {
    const head = tableHead(s);
    if (!head) return null;
    const [groups, rowEnd] = head;
    return result(s, rowEnd < s.length ? rowEnd + 1 : rowEnd, groups);
  });
}

/**
 * The table pattern: a head, then rows up to the first line that starts
 * another block, read a line at a time, or null when `table` has another
 * shape than head, delimiter row and (?:\n((?:(?!…).*(?:\n|$))*)\n*|$).
 */
export function tableMatcher(table: RegExp, tableHeader: RegExp): (Matcher & RegExp) | null {
  const head = tableHeadSource(tableHeader);
  const rowsAt = head.length + 1;
  if (!table.source.startsWith('^' + head) || !table.source.startsWith('(?:\\n((?:(?!', rowsAt)) return null;
  const stopGroup = groupAt(table.source, rowsAt + '(?:\\n((?:'.length);
  if (!stopGroup || table.source !== `^${head}(?:\\n((?:${stopGroup}.*(?:\\n|$))*)\\n*|$)`) return null;
  // A line that ends the rows: the group's alternatives, at the line's start.
  const stop = refusedBy(stopGroup);
  return matcher((s) => {
    const head = tableHead(s);
    if (!head) return null;
    const [groups, rowEnd] = head;
    if (rowEnd === s.length) return result(s, rowEnd, [...groups, undefined]);
    let i = rowEnd + 1;
    for (;;) {
      stop.lastIndex = i;
      if (stop.test(s)) break;
      let j = i;
      while (j < s.length && !isLineEnd(s.charCodeAt(j))) j++;
      if (j < s.length && s.charCodeAt(j) !== 0x0a) break;
      if (j === s.length) {
        i = j;
        break;
      }
      i = j + 1;
    }
    const rows = s.slice(rowEnd + 1, i);
    while (s.charCodeAt(i) === 0x0a) i++;
    return result(s, i, [...groups, rows]);
  });
}

/**
 * The paragraph pattern with its test for a table starting on a later line
 * read a cell at a time: as paragraphMatcher, for a `paragraph` whose
 * interruptions include the table head of `tableHeader`; null otherwise.
 */
export function paragraphWithTablesMatcher(paragraph: RegExp, tableHeader: RegExp): (Matcher & RegExp) | null {
  const tableStart = '|' + tableHeadSource(tableHeader) + '(?:\\n|$)';
  const at = paragraph.source.indexOf(tableStart);
  if (at < 0 || paragraph.source.indexOf(tableStart, at + 1) >= 0 || !tableHeadMatcher(tableHeader)) return null;
  const rest = new RegExp(paragraph.source.slice(0, at) + paragraph.source.slice(at + tableStart.length), paragraph.flags);
  const continuation = continuationOf(rest.source);
  if (!continuation || rest.source !== `${PARAGRAPH_HEAD}(?:${continuation.source})*)`) return null;
  // A later line: not one the other interruptions refuse, and not a table head.
  const line = {
    lastIndex: 0,
    test(s: string): boolean {
      continuation.lastIndex = this.lastIndex;
      if (!continuation.test(s) || tableHeadAt(s, this.lastIndex + 1)) return false;
      this.lastIndex = continuation.lastIndex;
      return true;
    },
  };
  return matcher((s) => {
    if (s.length === 0 || s.charCodeAt(0) === 0x0a) return null;
    const end = paragraphEnd(s, 0, line as unknown as RegExp);
    return result(s, end, [s.slice(0, end)]);
  });
}

/**
 * The heading underlined on a later line: ^(?!…)((?:.|\n(?!…))+?)\n {0,3}(=+|-+)[ \t]*(?:\n+|$),
 * read a line at a time, or null when `lheading` has another shape.
 */
export function underlinedHeadingMatcher(lheading: RegExp): (Matcher & RegExp) | null {
  const source = lheading.source;
  const first = source.startsWith('^(?!') ? groupAt(source, 1) : null;
  const textAt = first ? 1 + first.length : -1;
  const text = first && source.startsWith('((?:.|\\n', textAt) ? groupAt(source, textAt) : null;
  const underline = '\\n {0,3}(=+|-+)[ \\t]*(?:\\n+|$)';
  if (!first || !text || source !== `^${first}${text}${underline}`) return null;
  const next = groupAt(text, '((?:.|\\n'.length);
  if (!next || text !== `((?:.|\\n${next})+?)`) return null;
  // A start the first line may not have; a line that may not continue the text.
  const refused = refusedBy(first);
  const stops = refusedBy(next);
  const under = new RegExp(underline, 'y');
  return matcher((s) => {
    refused.lastIndex = 0;
    if (refused.test(s)) return null;
    for (let i = 0; i < s.length;) {
      const c = s.charCodeAt(i);
      if (c === 0x0a) {
        if (i > 0) {
          under.lastIndex = i;
          const m = under.exec(s);
          if (m) return result(s, under.lastIndex, [s.slice(0, i), m[1]]);
        }
        stops.lastIndex = i + 1;
        if (stops.test(s)) return null;
      } else if (isLineEnd(c)) return null;
      i++;
    }
    return null;
  });
}
