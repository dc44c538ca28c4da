// The cloud's messaging operations. `sync-crew` keeps a vehicle's crew threads in step with its
// members; the stand-in keeps no threads and only checks who asks.
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import type { CloudApi } from '../server.js';

export default function register(api: CloudApi): void {
  api.route('POST', '/api/messaging/sync-crew', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(objectBody(ctx.body).vid);
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    if (!access.member) throw new HttpError(403, 'forbidden');
    return { ok: true };
  });
}
