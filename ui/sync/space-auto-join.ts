// Automatic joining of the children of joined spaces. The children and their
// servers are named by the space's admins, so only well-formed room ids are
// joined, through server names only, and at most MAX_AUTO_JOINS_PER_SPACE per
// space in a page life. Joins run at most AUTO_JOIN_CONCURRENCY at once; each
// space/child pair is tried once per page life (the set of tried pairs
// survives sign-out), and a join that failed is remembered on this device and
// not tried again in later sessions.

import type { MatrixClient, Room } from 'matrix-js-sdk';
import { isObject, isRoomId, joinVia, SPACE_CHILD_EVENT_TYPE, spaceChildVia } from './logic/state-content';
import { TriedPairs } from './logic/tried-pairs';

/** Joins of space children running at once; the rest wait their turn. */
export const AUTO_JOIN_CONCURRENCY = 4;

/** Joins one space can cause in a page life. */
export const MAX_AUTO_JOINS_PER_SPACE = 20;

const triedPairs = new TriedPairs();
const joinsBySpace = new Map<string, number>();

/** Local-storage key of the failed auto-joins: a list of "user|space|child" texts, oldest first. */
export const FAILED_JOINS_KEY = 'vexlorin-failed-space-joins';
const FAILED_JOINS_LIMIT = 2000;
let failedJoins: string[] | null = null;

function failedJoinList(): string[] {
  if (failedJoins) return failedJoins;
  failedJoins = [];
  try {
    const stored: unknown = JSON.parse(window.localStorage.getItem(FAILED_JOINS_KEY) ?? '[]');
    if (Array.isArray(stored)) failedJoins = stored.filter((e): e is string => typeof e === 'string').slice(-FAILED_JOINS_LIMIT);
  } catch (e) {
    console.warn(`[store] Ignoring unreadable record "${FAILED_JOINS_KEY}"`, e);
  }
  return failedJoins;
}

function rememberFailedJoin(pair: string): void {
  const list = failedJoinList();
  if (list.includes(pair)) return;
  list.push(pair);
  if (list.length > FAILED_JOINS_LIMIT) list.splice(0, list.length - FAILED_JOINS_LIMIT);
  try {
    window.localStorage.setItem(FAILED_JOINS_KEY, JSON.stringify(list));
  } catch (e) {
    console.warn(`[store] Cannot write "${FAILED_JOINS_KEY}":`, e);
  }
}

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

async function joinChild(client: MatrixClient, userId: string, spaceId: string, childId: string, via: string[]): Promise<void> {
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
    rememberFailedJoin(`${userId}|${spaceId}|${childId}`);
  }
}

/**
 * Joins the children of a joined space that the user has never been in:
 * children the client holds (joined, invited, left, banned, or spaces) are
 * skipped, as are children the homeserver says the user left or was banned
 * from, children without `via` servers (removed from the space), state keys
 * that are not room ids, and children whose join failed before on this
 * device. Each space/child pair is tried once per page life, and one space
 * causes at most MAX_AUTO_JOINS_PER_SPACE joins.
 */
export async function autoJoinSpaceChildren(client: MatrixClient, space: Room): Promise<void> {
  const userId = client.getUserId();
  if (!userId || !space.isSpaceRoom() || space.getMyMembership() !== 'join') return;
  const joins: Promise<void>[] = [];
  for (const link of space.currentState.getStateEvents(SPACE_CHILD_EVENT_TYPE)) {
    if ((joinsBySpace.get(space.roomId) ?? 0) >= MAX_AUTO_JOINS_PER_SPACE) break;
    const childId = link.getStateKey();
    if (!isRoomId(childId)) continue;
    const content: unknown = link.getContent();
    if (!spaceChildVia(content)) continue;
    // The client holds only rooms the user is or was in (or invited to), and
    // spaces: none of them is joined automatically.
    if (client.getRoom(childId)) continue;
    if (triedPairs.has(space.roomId, childId)) continue;
    triedPairs.add(space.roomId, childId);
    if (failedJoinList().includes(`${userId}|${space.roomId}|${childId}`)) continue;
    joinsBySpace.set(space.roomId, (joinsBySpace.get(space.roomId) ?? 0) + 1);
    joins.push(joinChild(client, userId, space.roomId, childId, joinVia(content)));
  }
  await Promise.all(joins);
}
