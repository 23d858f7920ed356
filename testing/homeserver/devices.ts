// The user's devices: list, read, rename and delete (with user-interactive auth by password).

import { badJson, MatrixError, notFound } from './errors';
import type { Homeserver } from './homeserver';
import type { Device, Json } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3'];

function deviceJson(d: Device): Json {
  return {
    device_id: d.deviceId,
    display_name: d.displayName ?? null,
    last_seen_ip: d.lastSeenIp ?? null,
    last_seen_ts: d.lastSeenTs ?? null,
  };
}

export function registerDeviceRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;

  r.addVersions('GET', V, `${C}/{version}/devices`, (ctx) => {
    const s = ctx.session();
    return { devices: [...s.user.devices.values()].map(deviceJson) };
  });

  r.addVersions('GET', V, `${C}/{version}/devices/{deviceId}`, (ctx) => {
    const s = ctx.session();
    const d = s.user.devices.get(ctx.params.deviceId);
    if (!d) throw notFound('Device not found');
    return deviceJson(d);
  });

  r.addVersions('PUT', V, `${C}/{version}/devices/{deviceId}`, (ctx) => {
    const s = ctx.session();
    const d = s.user.devices.get(ctx.params.deviceId);
    if (!d) throw notFound('Device not found');
    const body = ctx.json();
    if (body.display_name !== undefined) {
      if (typeof body.display_name !== 'string') throw badJson('display_name must be a string');
      if (body.display_name.length > 100) throw new MatrixError(400, 'M_TOO_LARGE', 'Device display name is too long (max 100)');
      d.displayName = body.display_name;
      store.markDeviceListChanged(s.user.userId);
    }
    return {};
  });

  r.addVersions('DELETE', V, `${C}/{version}/devices/{deviceId}`, (ctx) => {
    const s = ctx.session();
    const id = ctx.params.deviceId;
    ctx.uiaBody(`delete_device:${id}`, [['m.login.password']], s.user);
    if (!s.user.devices.has(id)) throw notFound('Device not found');
    store.deleteDevice(s.user, id);
    return {};
  });

  r.addVersions('POST', V, `${C}/{version}/delete_devices`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    if (!Array.isArray(body.devices) || body.devices.some((d: unknown) => typeof d !== 'string')) {
      throw badJson('devices must be a list of device ids');
    }
    ctx.uiaBody(`delete_devices:${[...body.devices].sort().join(',')}`, [['m.login.password']], s.user);
    for (const id of body.devices) store.deleteDevice(s.user, id);
    return {};
  });
}
