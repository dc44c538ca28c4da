// Router configuration backups, one JSON text per vehicle and router device, for the members
// allowed to see (`view_secrets`) and change (`change_secrets`) secrets: a backup carries the
// router's Wi-Fi keys and APN password.
import { requireVid } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import { secretGate } from '../secretGate.js';
import type { CloudApi } from '../server.js';

const MAX_BACKUP_BYTES = 256 * 1024;

export default function register(api: CloudApi): void {
  const gate = secretGate(api);
  const byVehicle = new Map<string, Map<string, string>>();
  api.onReset(() => byVehicle.clear());
  api.vehicleData('routerBackups', {
    holds: (vid) => byVehicle.has(vid),
    purge: (vid) => void byVehicle.delete(vid),
  });

  api.route('GET', '/api/routerbackup', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    await gate.check(vid, ctx.uid, 'view_secrets', false);
    return { backups: Object.fromEntries(byVehicle.get(vid) ?? []) };
  });

  api.route('POST', '/api/routerbackup', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const device = body.deviceId;
    if (typeof device !== 'string' || device === '') throw new HttpError(400, 'deviceId required');
    const backup = body.backup;
    if (typeof backup !== 'string' || Buffer.byteLength(backup, 'utf8') > MAX_BACKUP_BYTES)
      throw new HttpError(400, 'backup must be text of at most 256 KiB');
    await gate.check(vid, ctx.uid, 'change_secrets', true);
    let devices = byVehicle.get(vid);
    if (!devices) byVehicle.set(vid, (devices = new Map()));
    devices.set(device, backup);
    return { ok: true };
  });
}
