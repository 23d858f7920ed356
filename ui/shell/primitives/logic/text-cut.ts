// Cutting text to a length in UTF-16 units without splitting a character
// made of two units (an emoji, say). Pure: no DOM.

/** `text` cut to at most `max` units, one less where the cut would halve a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}
