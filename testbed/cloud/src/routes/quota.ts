// A vehicle's alert allowance, for any member of the vehicle. The stand-in counts no alerts: it
// answers "not enabled" unless a test set a record, which it returns as given (fields that are
// no numbers and an `ok` of its own included, so the app’s reading of them can be tested).
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError } from '../http.js';
import type { CloudApi } from '../server.js';

export default function register(api: CloudApi): void {
  const records = new Map<string, Record<string, unknown>>();
  api.onReset(() => records.clear());
  api.vehicleData('quotas', {
    holds: (vid) => records.has(vid),
    purge: (vid) => void records.delete(vid),
  });

  api.route('GET', '/api/vehicle/quota', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    if (!access.member) throw new HttpError(403, 'forbidden');
    const record = records.get(vid);
    return record ? { ok: true, ...record } : { ok: true, enabled: false };
  });

  api.controlRoute('POST', 'quota', (body) => {
    const vid = requireVid(body.vid);
    const { record } = body;
    if (!record || typeof record !== 'object' || Array.isArray(record))
      throw new HttpError(400, 'record must be an object');
    records.set(vid, { ...(record as Record<string, unknown>) });
    return { ok: true };
  });
}
