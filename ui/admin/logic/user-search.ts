// The direct-message dialog's user search: one directory request per pause
// in typing, and only the answer for the latest query is shown.

import { personName } from '@/shell/primitives/logic/person-name';

export const SEARCH_DELAY_MS = 300;
export const SEARCH_LIMIT = 10;

export interface UserResult {
  userId: string;
  displayName: string | null;
  avatarUrl: string | null;
  avatarMxc: string | null;
}

/**
 * Directory results as the dialog lists them. The answer comes from the
 * homeserver: entries without a string `user_id` are skipped, and names and
 * avatars that are not strings count as absent.
 */
export function toUserResults(answer: unknown, thumbnail: (mxc: string) => string | null): UserResult[] {
  const results = (answer as { results?: unknown } | null)?.results;
  if (!Array.isArray(results)) return [];
  const out: UserResult[] = [];
  for (const r of results as unknown[]) {
    if (!r || typeof r !== 'object') continue;
    const { user_id: userId, display_name: name, avatar_url: avatar } = r as Record<string, unknown>;
    if (typeof userId !== 'string' || userId === '') continue;
    const avatarMxc = typeof avatar === 'string' && avatar !== '' ? avatar : null;
    out.push({
      userId,
      displayName: typeof name === 'string' && personName(userId, name) !== userId ? name : null,
      avatarUrl: avatarMxc ? thumbnail(avatarMxc) : null,
      avatarMxc,
    });
  }
  return out;
}

/** Enter in the query field starts a direct message only with a full user id ("@" first, a ":" somewhere). */
export function enterStartsDm(query: string): string | null {
  const q = query.trim();
  return q.startsWith('@') && q.includes(':') ? q : null;
}

// A server name: a DNS name, an IPv4 address or a bracketed IPv6 address, each with an optional port.
const SERVER_NAME =
  /^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*|\[[0-9A-Fa-f:.]{2,45}\])(?::\d{1,5})?$/;
// The localpart: printable ASCII without ":" (the historical grammar that servers still hold ids of).
const LOCALPART = /^[\x21-\x39\x3B-\x7E]+$/;

/** The query as a full Matrix user id ("@localpart:server", at most 255 characters), or null. */
export function fullUserId(query: string): string | null {
  const q = query.trim();
  if (q.length > 255 || !q.startsWith('@')) return null;
  const colon = q.indexOf(':');
  if (colon < 2) return null;
  const localpart = q.slice(1, colon);
  const server = q.slice(colon + 1);
  if (!LOCALPART.test(localpart) || !SERVER_NAME.test(server)) return null;
  const port = /:(\d+)$/.exec(server.replace(/^\[.*\]/, ''));
  if (port && Number(port[1]) > 65_535) return null;
  return q;
}

/**
 * The rows the dialog offers: a typed full user id first (the directory
 * often knows only users who share a room), then the directory's results
 * without it.
 */
export function offeredUsers(query: string, results: readonly UserResult[]): UserResult[] {
  const typed = fullUserId(query);
  if (!typed) return [...results];
  const found = results.find((r) => r.userId === typed);
  return [found ?? { userId: typed, displayName: null, avatarUrl: null, avatarMxc: null }, ...results.filter((r) => r.userId !== typed)];
}

export interface SearchView {
  results: UserResult[];
  searching: boolean;
}

export interface UserSearchOptions {
  search(term: string): Promise<UserResult[]>;
  /** Called with every change of what the list shows. */
  show(view: SearchView): void;
  onError?(err: unknown): void;
  delayMs?: number;
}

/**
 * Runs the directory search for the query of the moment the typing paused.
 * Every change of the query, and `dispose`, advance a generation counter; an
 * answer that arrives for an older generation is dropped.
 */
export class UserSearch {
  private timer: ReturnType<typeof setTimeout> | null = null;
  private generation = 0;
  private view: SearchView = { results: [], searching: false };

  constructor(private readonly opts: UserSearchOptions) {}

  setQuery(query: string): void {
    this.cancelTimer();
    this.generation++;
    const term = query.trim();
    if (!term) {
      this.update({ results: [], searching: false });
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run(term);
    }, this.opts.delayMs ?? SEARCH_DELAY_MS);
  }

  dispose(): void {
    this.cancelTimer();
    this.generation++;
  }

  private cancelTimer(): void {
    if (this.timer) clearTimeout(this.timer);
    this.timer = null;
  }

  private update(view: SearchView): void {
    this.view = view;
    this.opts.show(view);
  }

  private async run(term: string): Promise<void> {
    const mine = this.generation;
    this.update({ ...this.view, searching: true });
    let results: UserResult[];
    try {
      results = await this.opts.search(term);
    } catch (err) {
      if (mine !== this.generation) return;
      this.opts.onError?.(err);
      results = [];
    }
    if (mine !== this.generation) return;
    this.update({ results, searching: false });
  }
}
