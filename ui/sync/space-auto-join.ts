// Automatic joining of the children of joined spaces. Joins run at most
// AUTO_JOIN_CONCURRENCY at once; each space/child pair is tried once per page
// life (the set of tried pairs survives sign-out).

import type { MatrixClient, Room } from 'matrix-js-sdk';
import { isObject, SPACE_CHILD_EVENT_TYPE, spaceChildVia } from './logic/state-content';
import { TriedPairs } from './logic/tried-pairs';

/** Joins of space children running at once; the rest wait their turn. */
export const AUTO_JOIN_CONCURRENCY = 4;

const triedPairs = new TriedPairs();

// Joins of space children wait here for a free slot.
let runningJoins = 0;
const waitingJoins: (() => void)[] = [];
async function withJoinSlot<T>(f: () => Promise<T>): Promise<T> {
  if (runningJoins >= AUTO_JOIN_CONCURRENCY) await new Promise<void>((r) => waitingJoins.push(r));
  runningJoins += 1;
  try {
    return await f();
  } finally {
    runningJoins -= 1;
    waitingJoins.shift()?.();
  }
}

/** Whether the homeserver says the user left or was banned from a room the client does not hold. */
async function leftEarlier(client: MatrixClient, roomId: string, userId: string): Promise<boolean> {
  try {
    const member: unknown = await client.getStateEvent(roomId, 'm.room.member', userId);
    return isObject(member) && (member.membership === 'leave' || member.membership === 'ban');
  } catch {
    return false; // never a member: nothing to respect
  }
}

async function joinChild(client: MatrixClient, userId: string, childId: string, via: string[]): Promise<void> {
  try {
    await withJoinSlot(async () => {
      if (!client.getRoom(childId) && (await leftEarlier(client, childId, userId))) {
        console.debug('[space] auto-join skipped child', childId, 'left earlier');
        return;
      }
      await client.joinRoom(childId, { viaServers: via });
    });
  } catch (e) {
    console.debug('[space] auto-join skipped child', childId, e);
  }
}

/**
 * Joins the children of a joined space that the user has never been in:
 * children the client holds (joined, invited, left, banned, or spaces) are
 * skipped, as are children the homeserver says the user left or was banned
 * from, and children without `via` servers (removed from the space). Each
 * space/child pair is tried once per page life.
 */
export async function autoJoinSpaceChildren(client: MatrixClient, space: Room): Promise<void> {
  const userId = client.getUserId();
  if (!userId || !space.isSpaceRoom() || space.getMyMembership() !== 'join') return;
  const joins: Promise<void>[] = [];
  for (const link of space.currentState.getStateEvents(SPACE_CHILD_EVENT_TYPE)) {
    const childId = link.getStateKey();
    if (!childId) continue;
    const via = spaceChildVia(link.getContent());
    if (!via) continue;
    // The client holds only rooms the user is or was in (or invited to), and
    // spaces: none of them is joined automatically.
    if (client.getRoom(childId)) continue;
    if (triedPairs.has(space.roomId, childId)) continue;
    triedPairs.add(space.roomId, childId);
    joins.push(joinChild(client, userId, childId, via));
  }
  await Promise.all(joins);
}
