// The `/_test/` control API seen from another process: seeding, the request log, faults,
// rate limits and settings of a running test homeserver.

import { fetchWithCa } from '../tls/fetch-with-ca';
import type { LoggedRequest } from './faults';

export interface ControlFault {
  method?: string;
  /** Exact path, or a pattern with `*` / `**`; a regular expression source with `regex: true`. */
  path: string;
  regex?: boolean;
  status?: number;
  body?: unknown;
  headers?: Record<string, string>;
  delay_ms?: number;
  drop?: boolean;
  hold?: boolean;
  defer_ms?: number;
  times?: number;
}

export class ControlClient {
  private readonly baseUrl: string;
  private readonly token: string;
  private readonly f: typeof fetch;

  constructor(baseUrl: string, controlToken: string, opts: { caCert?: string } = {}) {
    this.baseUrl = baseUrl;
    this.token = controlToken;
    this.f = opts.caCert ? fetchWithCa(opts.caCert) : fetch;
  }

  async call<T = any>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await this.f(`${this.baseUrl}/_test${path}`, {
      method,
      headers: { 'Content-Type': 'application/json', 'X-Test-Control': this.token },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = (await res.json()) as T & { errcode?: string; error?: string };
    if (!res.ok) throw new Error(`control ${method} ${path}: ${res.status} ${json.errcode} ${json.error}`);
    return json;
  }

  createUser(username: string, opts: { password?: string; displayname?: string; device_id?: string } = {}) {
    return this.call<{ user_id: string; password: string; access_token: string; device_id: string }>('POST', '/users', { username, ...opts });
  }
  login(user: string, deviceId?: string) {
    return this.call<{ access_token: string; device_id: string }>('POST', '/login', { user, device_id: deviceId });
  }
  /** Body as `seed.room`: creator, name, preset, members, encrypted, initial_state, ... */
  async createRoom(body: Record<string, unknown> & { creator: string }): Promise<string> {
    return (await this.call<{ room_id: string }>('POST', '/rooms', body)).room_id;
  }
  async createSpace(body: Record<string, unknown> & { creator: string; children?: string[] }): Promise<string> {
    return (await this.call<{ room_id: string }>('POST', '/spaces', body)).room_id;
  }
  async join(roomId: string, user: string, inviter?: string): Promise<void> {
    await this.call('POST', `/rooms/${encodeURIComponent(roomId)}/join`, { user, inviter });
  }
  async sendEvent(roomId: string, ev: { sender: string; type: string; content: unknown; state_key?: string }): Promise<string> {
    return (await this.call<{ event_id: string }>('POST', `/rooms/${encodeURIComponent(roomId)}/events`, ev)).event_id;
  }
  async sendMessages(roomId: string, sender: string, count: number, prefix?: string): Promise<string[]> {
    return (await this.call<{ event_ids: string[] }>('POST', `/rooms/${encodeURIComponent(roomId)}/messages`, { sender, count, prefix })).event_ids;
  }
  async roomEvents(roomId: string): Promise<any[]> {
    return (await this.call<{ events: any[] }>('GET', `/rooms/${encodeURIComponent(roomId)}/events`)).events;
  }
  async requests(after = 0): Promise<LoggedRequest[]> {
    return (await this.call<{ requests: LoggedRequest[] }>('GET', `/requests?after=${after}`)).requests;
  }
  async clearRequests(): Promise<void> {
    await this.call('DELETE', '/requests');
  }
  async addFault(fault: ControlFault): Promise<number> {
    return (await this.call<{ id: number }>('POST', '/faults', fault)).id;
  }
  async removeFault(id: number): Promise<void> {
    await this.call('DELETE', `/faults/${id}`);
  }
  async releaseFault(id: number): Promise<void> {
    await this.call('POST', `/faults/${id}/release`);
  }
  async clearFaults(): Promise<void> {
    await this.call('DELETE', '/faults');
  }
  async rateLimit(spec: { method?: string; path: string; regex?: boolean; retry_after_ms?: number; times?: number }): Promise<number> {
    return (await this.call<{ id: number }>('POST', '/rate_limit', spec)).id;
  }
  async configure(changes: Record<string, unknown>): Promise<void> {
    await this.call('POST', '/config', changes);
  }
}
