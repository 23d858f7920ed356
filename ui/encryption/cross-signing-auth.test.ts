import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import {
  CrossSigningAuthCancelled,
  CrossSigningKeysExist,
  passwordAuthForUpload,
  passwordFlowSession,
  useCrossSigningAuthStore,
} from './cross-signing-auth';

const client = { getUserId: () => '@me:hs' } as unknown as MatrixClient;
const uia = (extra: Record<string, unknown> = {}, errcode?: string) =>
  Object.assign(new Error('401'), {
    httpStatus: 401,
    errcode,
    data: { flows: [{ stages: ['m.login.password'] }], session: 'S1', ...extra, ...(errcode ? { errcode } : {}) },
  });

async function promptShown(wrongPassword: boolean): Promise<void> {
  await vi.waitFor(() => expect(useCrossSigningAuthStore.getState().prompt).toEqual({ wrongPassword }));
}

beforeEach(() => useCrossSigningAuthStore.getState().resetState());

describe('passwordFlowSession', () => {
  test.each([
    ['a 401 with a password flow', uia(), 'S1'],
    ['a 401 whose only flow needs another stage', uia({ flows: [{ stages: ['m.login.sso'] }] }), null],
    ['a 401 without a session', uia({ session: undefined }), null],
    ['a 403', { httpStatus: 403, data: { session: 'S1', flows: [{ stages: ['m.login.password'] }] } }, null],
    ['not an error object', 'x', null],
  ])('%s', (_, err, want) => expect(passwordFlowSession(err)).toBe(want));
});

describe('passwordAuthForUpload', () => {
  test('a server that needs no auth is never asked twice and no prompt shows', async () => {
    const makeRequest = vi.fn(async () => 'ok');
    await passwordAuthForUpload(client)(makeRequest);
    expect(makeRequest.mock.calls).toEqual([[null]]);
    expect(useCrossSigningAuthStore.getState().prompt).toBeNull();
  });

  test('401: asks, a wrong password asks again with the note, the right one goes through with the session', async () => {
    const makeRequest = vi
      .fn<(auth: Record<string, unknown> | null) => Promise<void>>()
      .mockRejectedValueOnce(uia())
      .mockRejectedValueOnce(uia({ session: 'S1' }, 'M_FORBIDDEN'))
      .mockResolvedValueOnce(undefined);
    const done = passwordAuthForUpload(client)(makeRequest);
    await promptShown(false);
    useCrossSigningAuthStore.getState().submit('wrong');
    await promptShown(true);
    useCrossSigningAuthStore.getState().submit('right pw ');
    await done;
    expect(makeRequest.mock.calls.map(([a]) => a)).toEqual([
      null,
      { type: 'm.login.password', identifier: { type: 'm.id.user', user: '@me:hs' }, password: 'wrong', session: 'S1' },
      { type: 'm.login.password', identifier: { type: 'm.id.user', user: '@me:hs' }, password: 'right pw ', session: 'S1' },
    ]);
    expect(useCrossSigningAuthStore.getState().prompt).toBeNull();
  });

  test('Cancel rejects with the cancellation and sends nothing more', async () => {
    const makeRequest = vi.fn(async (auth: unknown) => {
      if (auth === null) throw uia();
    });
    const done = passwordAuthForUpload(client)(makeRequest);
    await promptShown(false);
    useCrossSigningAuthStore.getState().cancel();
    await expect(done).rejects.toBeInstanceOf(CrossSigningAuthCancelled);
    expect(makeRequest).toHaveBeenCalledTimes(1);
    expect(useCrossSigningAuthStore.getState().prompt).toBeNull();
  });

  test('keys published elsewhere while the password was typed: asked again before each upload, then nothing is uploaded', async () => {
    const makeRequest = vi
      .fn<(auth: Record<string, unknown> | null) => Promise<void>>()
      .mockRejectedValueOnce(uia())
      .mockRejectedValueOnce(uia({ session: 'S1' }, 'M_FORBIDDEN'));
    const stillWanted = vi.fn<() => Promise<boolean>>().mockResolvedValueOnce(true).mockResolvedValueOnce(false);
    const done = passwordAuthForUpload(client, stillWanted)(makeRequest);
    await promptShown(false);
    useCrossSigningAuthStore.getState().submit('wrong');
    await promptShown(true);
    useCrossSigningAuthStore.getState().submit('right');
    await expect(done).rejects.toBeInstanceOf(CrossSigningKeysExist);
    expect(makeRequest.mock.calls.map(([a]) => a?.password ?? null)).toEqual([null, 'wrong']);
    expect(stillWanted).toHaveBeenCalledTimes(2);
    expect(useCrossSigningAuthStore.getState().prompt).toBeNull();
  });

  test('other failures (no password flow, a server error after the password) reach the caller unchanged', async () => {
    const sso = uia({ flows: [{ stages: ['m.login.sso'] }] });
    await expect(passwordAuthForUpload(client)(async () => Promise.reject(sso))).rejects.toBe(sso);

    const boom = Object.assign(new Error('500'), { httpStatus: 500 });
    const makeRequest = vi.fn(async (auth: unknown) => {
      throw auth === null ? uia() : boom;
    });
    const done = passwordAuthForUpload(client)(makeRequest);
    await promptShown(false);
    useCrossSigningAuthStore.getState().submit('pw');
    await expect(done).rejects.toBe(boom);
    expect(useCrossSigningAuthStore.getState().prompt).toBeNull();
  });
});
