// User-interactive authentication: sessions, flows of stages and their 401 answers.

import { forbidden, MatrixError, unknown } from './errors';
import type { Homeserver } from './homeserver';
import { randomAlpha, type Json, type User } from './store';

export const TOKEN_STAGES = ['m.login.registration_token', 'org.matrix.msc3231.login.registration_token'];

interface UiaSession {
  id: string;
  purpose: string;
  flows: string[][];
  params: Json;
  completed: string[];
  /** The body of the first request, for stages that leave fields out later. */
  firstBody: Json;
  userId?: string;
}

export interface UiaRequest {
  /** What the session authorises, e.g. `register` or `delete_device:ABC`; must not change within one session. */
  purpose: string;
  flows: string[][];
  params?: Json;
  body: Json;
  /** The signed-in user for stages that check their password. */
  user?: User;
}

export class Uia {
  private readonly sessions = new Map<string, UiaSession>();
  private readonly hs: Homeserver;

  constructor(hs: Homeserver) {
    this.hs = hs;
  }

  /**
   * Runs the stage in `body.auth`. Answers 401 (with flows and session) until a whole flow is
   * done; then returns the first request's body merged with this one.
   */
  check(req: UiaRequest): Json {
    const auth = req.body.auth;
    if (auth === undefined || auth === null) {
      const session = this.newSession(req);
      throw this.incomplete(session);
    }
    if (typeof auth !== 'object') throw new MatrixError(400, 'M_BAD_JSON', 'auth must be an object');
    let session: UiaSession | undefined;
    if (auth.session !== undefined) {
      session = this.sessions.get(String(auth.session));
      if (!session) throw unknown(`Unknown session ID: ${String(auth.session)}`);
      if (session.purpose !== req.purpose) throw forbidden('Requested operation has changed during the UI authentication session.');
    } else {
      session = this.newSession(req);
    }
    const type = auth.type;
    if (typeof type !== 'string' || !session.flows.some((f) => f.includes(type))) {
      throw unknown(`Unrecognised login type ${String(type)}`);
    }
    try {
      this.runStage(type, auth, req);
    } catch (e) {
      if (e instanceof MatrixError) throw this.incomplete(session, e);
      throw e;
    }
    if (!session.completed.includes(type)) session.completed.push(type);
    const done = session.flows.some((flow) => flow.every((s) => session!.completed.includes(s)));
    if (!done) throw this.incomplete(session);
    this.sessions.delete(session.id);
    return { ...session.firstBody, ...req.body };
  }

  private newSession(req: UiaRequest): UiaSession {
    const session: UiaSession = {
      id: randomAlpha(24),
      purpose: req.purpose,
      flows: req.flows,
      params: req.params ?? {},
      completed: [],
      firstBody: { ...req.body },
      userId: req.user?.userId,
    };
    delete session.firstBody.auth;
    this.sessions.set(session.id, session);
    return session;
  }

  private incomplete(session: UiaSession, cause?: MatrixError): MatrixError {
    const extra: Json = {
      flows: session.flows.map((stages) => ({ stages })),
      params: session.params,
      session: session.id,
    };
    if (session.completed.length > 0) extra.completed = [...session.completed];
    if (cause) return new MatrixError(401, cause.errcode, cause.message, extra);
    // A 401 without an error code: the body is just the flows.
    return new UiaIncomplete(extra);
  }

  private runStage(type: string, auth: Json, req: UiaRequest): void {
    if (type === 'm.login.dummy') return;
    if (TOKEN_STAGES.includes(type)) {
      const token = auth.token;
      const uses = typeof token === 'string' ? this.hs.config.registrationTokens.get(token) : undefined;
      if (typeof token !== 'string' || uses === undefined || (uses !== null && uses <= 0)) {
        throw new MatrixError(401, 'M_UNAUTHORIZED', 'Invalid registration token');
      }
      if (uses !== null) this.hs.config.registrationTokens.set(token, uses - 1);
      return;
    }
    if (type === 'm.login.password') {
      const user = req.user;
      const identifier = auth.identifier;
      let named: string | undefined;
      if (identifier && typeof identifier === 'object') {
        if (identifier.type !== 'm.id.user') throw unknown('Unknown login identifier type');
        named = identifier.user;
      } else if (typeof auth.user === 'string') {
        named = auth.user;
      }
      if (typeof named !== 'string' || typeof auth.password !== 'string') {
        throw new MatrixError(400, 'M_MISSING_PARAM', 'Missing parameters');
      }
      const userId = named.startsWith('@') ? named : this.hs.store.userId(named);
      if (!user || userId !== user.userId || auth.password !== user.password) {
        throw forbidden('Invalid username or password');
      }
      return;
    }
    throw unknown(`Unrecognised login type ${type}`);
  }
}

/** The 401 answer of an unfinished flow: flows, params, session, completed, without an error code. */
export class UiaIncomplete extends MatrixError {
  constructor(extra: Json) {
    super(401, '', '', extra);
  }

  override body(): Record<string, unknown> {
    return { ...this.extra };
  }
}
