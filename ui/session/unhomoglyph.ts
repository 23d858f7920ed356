// The homoglyph folding that the Matrix client library applies to every room
// name and display name it reads (its `normalize`, for names that look
// alike), put in place of the `unhomoglyph` package by the build
// (vite.config.ts). The package folds with one regular expression of some
// 6,000 alternatives, which JavaScriptCore, the engine of the desktop web
// view, runs at tens of microseconds a character: a room name of 30,000
// units that another user chose held the page for a second at every reading.
// Here each character is one table lookup. The results are the package's:
// every key of its table is one whole character (one code unit, or a
// surrogate pair), so the expression's match at each place is that
// character's entry, if it has one.

import table from 'unhomoglyph/data.json';

const folds = new Map<string, string>(Object.entries(table as Record<string, string>));
// Code units that begin a key: the others are copied without a lookup.
const starts = new Uint8Array(0x10000);
for (const key of folds.keys()) starts[key.charCodeAt(0)] = 1;

export default function unhomoglyph(text: string): string {
  let out = '';
  let copied = 0;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    if (!starts[unit]) continue;
    const pair = unit >= 0xd800 && unit <= 0xdbff && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00;
    const fold = folds.get(pair ? text.slice(i, i + 2) : text[i]);
    if (fold === undefined) continue;
    out += text.slice(copied, i) + fold;
    copied = i + (pair ? 2 : 1);
    if (pair) i++;
  }
  return copied === 0 ? text : out + text.slice(copied);
}
