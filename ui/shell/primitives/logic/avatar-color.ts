export const AVATAR_PALETTE = ['#5865f2', '#57f287', '#fee75c', '#eb459e', '#ed4245', '#f47b67', '#45ddc0', '#5dadec'] as const;

/**
 * One palette colour per name, from a string hash: for each UTF-16 code unit
 * c, h becomes c + int32(int32(h) * 32) - h. Only the product is wrapped to
 * 32 bits, h itself is not.
 */
export function avatarColor(name: string): string {
  let h = 0;
  for (let i = 0; i < name.length; i++) {
    h = name.charCodeAt(i) + (h << 5) - h;
  }
  return AVATAR_PALETTE[Math.abs(h) % AVATAR_PALETTE.length];
}

/**
 * The first character of each blank-separated piece of the name, at most two,
 * upper-cased. Characters are whole code points, so a name that starts with
 * an emoji never yields half a surrogate pair.
 */
export function initialsOf(name: string): string {
  const firsts: string[] = [];
  for (const piece of name.split(' ')) {
    const first = piece.codePointAt(0);
    if (first !== undefined) firsts.push(String.fromCodePoint(first));
  }
  return firsts.slice(0, 2).join('').toUpperCase();
}
