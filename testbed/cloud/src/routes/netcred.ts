// Router credentials, kept per vehicle and router device for the members allowed to see them
// (`view_secrets`) and change them (`change_secrets`): they hold a router's admin password.
import { requireVid } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import { secretGate } from '../secretGate.js';
import type { CloudApi } from '../server.js';

interface Credentials {
  username: string;
  password: string;
}

function requireDevice(v: unknown): string {
  if (typeof v !== 'string' || v === '') throw new HttpError(400, 'deviceId required');
  return v;
}

export default function register(api: CloudApi): void {
  const gate = secretGate(api);
  const byVehicle = new Map<string, Map<string, Credentials>>();
  api.onReset(() => byVehicle.clear());
  api.vehicleData('routerCredentials', {
    holds: (vid) => byVehicle.has(vid),
    purge: (vid) => void byVehicle.delete(vid),
  });

  api.route('GET', '/api/netcred', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    const device = requireDevice(ctx.query.get('device'));
    await gate.check(vid, ctx.uid, 'view_secrets', false);
    const cred = byVehicle.get(vid)?.get(device);
    if (!cred) throw new HttpError(404, 'not found');
    return { username: cred.username, password: cred.password };
  });

  api.route('POST', '/api/netcred', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const device = requireDevice(body.deviceId);
    const { username, password } = body;
    if (typeof username !== 'string' || typeof password !== 'string')
      throw new HttpError(400, 'username and password must be text');
    await gate.check(vid, ctx.uid, 'change_secrets', true);
    let devices = byVehicle.get(vid);
    if (!devices) byVehicle.set(vid, (devices = new Map()));
    devices.set(device, { username, password });
    return { ok: true };
  });

  // A router's credentials seeded outright, as a member would have saved them (a run's router).
  api.controlRoute('POST', 'netcred', (body) => {
    const vid = requireVid(body.vid);
    const device = requireDevice(body.deviceId);
    const { username, password } = body;
    if (typeof username !== 'string' || typeof password !== 'string')
      throw new HttpError(400, 'username and password must be text');
    let devices = byVehicle.get(vid);
    if (!devices) byVehicle.set(vid, (devices = new Map()));
    devices.set(device, { username, password });
    return { ok: true };
  });

  api.route('DELETE', '/api/netcred', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    const device = requireDevice(ctx.query.get('device'));
    await gate.check(vid, ctx.uid, 'change_secrets', false);
    byVehicle.get(vid)?.delete(device);
    return { ok: true };
  });
}
