// The vehicle's Device Password and Vehicle Wi-Fi, kept by the cloud for the members allowed to
// see them (`view_secrets`) and change them (`change_secrets`).
import { requireVid } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import { secretGate } from '../secretGate.js';
import type { CloudApi } from '../server.js';

function chars(s: string): number {
  return [...s].length;
}

export default function register(api: CloudApi): void {
  const gate = secretGate(api);
  const devicePasswords = new Map<string, string>();
  const wifi = new Map<string, { ssid: string; password: string }>();
  api.onReset(() => {
    devicePasswords.clear();
    wifi.clear();
  });
  api.vehicleData('devicePasswords', {
    holds: (vid) => devicePasswords.has(vid),
    purge: (vid) => void devicePasswords.delete(vid),
  });
  api.vehicleData('vehicleWifi', {
    holds: (vid) => wifi.has(vid),
    purge: (vid) => void wifi.delete(vid),
  });

  api.route('GET', '/api/devicepw', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await gate.check(vid, ctx.uid, 'view_secrets', false);
    const password = devicePasswords.get(vid);
    if (password === undefined) throw new HttpError(404, 'not found');
    return { password };
  });

  api.route('POST', '/api/devicepw', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const password = body.password;
    if (typeof password !== 'string' || chars(password) < 1 || chars(password) > 128) {
      throw new HttpError(400, 'password must be 1 to 128 characters');
    }
    await gate.check(vid, ctx.uid, 'change_secrets', true);
    devicePasswords.set(vid, password);
    return { ok: true };
  });

  api.route('GET', '/api/wificred', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await gate.check(vid, ctx.uid, 'view_secrets', false);
    const cred = wifi.get(vid);
    if (!cred) throw new HttpError(404, 'not found');
    return { ssid: cred.ssid, password: cred.password };
  });

  api.route('POST', '/api/wificred', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const ssid = typeof body.ssid === 'string' ? body.ssid.trim() : '';
    const password = body.password ?? '';
    if (ssid === '') throw new HttpError(400, 'ssid required');
    if (chars(ssid) > 64) throw new HttpError(400, 'ssid too long');
    if (typeof password !== 'string' || chars(password) > 128)
      throw new HttpError(400, 'password must be text of at most 128 characters');
    await gate.check(vid, ctx.uid, 'change_secrets', true);
    wifi.set(vid, { ssid, password });
    return { ok: true };
  });

  api.route('DELETE', '/api/wificred', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await gate.check(vid, ctx.uid, 'change_secrets', false);
    wifi.delete(vid);
    return { ok: true };
  });
}
