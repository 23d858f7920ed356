// Texts that hold a singular and a plural form, separated by " | ".

export const COUNT_FORM_SEPARATOR = ' | ';

/** The keys whose texts are split into a singular and a plural form. */
export const COUNT_FORM_KEYS: ReadonlySet<string> = new Set(['space.channelsInSpace']);

/** The text before the separator for a count of 1, the text after it otherwise. */
export function pickCountForm(text: string, count: unknown): string {
  const at = text.indexOf(COUNT_FORM_SEPARATOR);
  if (at < 0) return text;
  return count === 1 ? text.slice(0, at) : text.slice(at + COUNT_FORM_SEPARATOR.length);
}
