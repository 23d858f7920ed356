import { expect, test } from 'vitest';
import { useHomeserver } from '../homeserver/vitest';
import { apiClient } from '../homeserver/api-client';
import { fetchWithCa } from '../tls/fetch-with-ca';
import { useRtc } from './vitest';

const hs = useHomeserver();
const rtc = useRtc(() => hs().url);

test('a valid OpenID token gets a token naming user and device; a bad one, a fault and a preflight', async () => {
  const me = hs().seed.user({ username: 'caller' });
  const api = apiClient(hs().url, me.accessToken);
  const openid = (await api.post(`/_matrix/client/v3/user/${encodeURIComponent(me.userId)}/openid/request_token`)).body as Record<string, unknown>;
  const f = fetchWithCa(rtc().focus.ca.caCert);
  const post = (body: unknown) =>
    f(`${rtc().focus.url}/sfu/get`, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });

  const ok = await post({ room: '!r:localhost', openid_token: openid, device_id: 'DEV' });
  const { url, jwt } = (await ok.json()) as { url: string; jwt: string };
  expect(url).toBe(rtc().conference.url);
  expect(rtc().focus.verify(jwt)).toEqual({ identity: `${me.userId}:DEV`, room: '!r:localhost' });

  expect((await post({ room: '!r', openid_token: { access_token: 'forged' }, device_id: 'D' })).status).toBe(401);
  rtc().focus.fault({ status: 500, body: 'boom', times: 1 });
  const failed = await post({});
  expect([failed.status, await failed.text()]).toEqual([500, 'boom']);
  const pre = await f(`${rtc().focus.url}/sfu/get`, { method: 'OPTIONS' });
  expect(pre.headers.get('access-control-allow-origin')).toBe('*');
  expect(rtc().focus.requests.map((r) => r.status)).toEqual([200, 401, 500]);
});
