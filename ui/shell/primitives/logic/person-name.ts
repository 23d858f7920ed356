// Which name shows for a person (a sender, member, inviter, participant):
// the display name, unless it is their id or draws nothing, then the id.
// Anyone may choose a name of characters that draw nothing, and without this
// rule they would post as a blank line. The name is cut as every name of
// another user is before it is drawn, and it is the cut part that must draw
// something. Pure: no DOM.
import { shownName } from './text-cut';

// Characters with nothing of their own to draw: white space, the
// default-ignorable code points (variation selectors, tag characters,
// joiners, zero-width spaces, direction marks and controls, fillers),
// controls, combining marks (a name of marks alone has no base to put them
// on) and the blank braille pattern.
const DRAWS_SOMETHING = /[^\p{White_Space}\p{Default_Ignorable_Code_Point}\p{Cc}\p{M}\u2800]/u;

/** Whether the text has no character that draws anything. */
export function drawsNothing(text: string): boolean {
  return !DRAWS_SOMETHING.test(text);
}

/**
 * The name as it is drawn (cut by `shownName`), or null when there is none
 * or what is drawn of it, the ellipsis of a cut aside, draws nothing.
 */
export function visibleName(name: string | null | undefined): string | null {
  if (!name) return null;
  const shown = shownName(name);
  const drawn = shown !== name && shown.endsWith('\u2026') ? shown.slice(0, -1) : shown;
  return drawsNothing(drawn) ? null : shown;
}

/**
 * The name to show for a user: their display name (as the client library
 * names members, which adds the id to a name that could pass for someone
 * else's), cut as names are drawn, or their id when there is none, when it
 * is the id, or when it draws nothing.
 */
export function personName(userId: string, displayName: string | null | undefined): string {
  return (displayName !== userId && visibleName(displayName)) || userId;
}
