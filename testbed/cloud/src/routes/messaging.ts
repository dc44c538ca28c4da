// The cloud's messaging operations. `sync-crew` keeps a vehicle's crew threads in step with its
// members, `friend-accepted` opens a thread between two vessels that became friends; the stand-in
// keeps no threads and only checks who asks.
import { getDoc } from '../../../lib/firestoreRest.js';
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

  api.route('POST', '/api/messaging/friend-accepted', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const vid = requireVid(body.vid);
    const friendVehicleId = requireVid(body.friendVehicleId);
    const [access, record] = await Promise.all([
      vehicleAccess(vid, ctx.uid),
      getDoc(`vehicles/${friendVehicleId}/friends/${ctx.uid}`, 'owner'),
    ]);
    if (record.status !== 200 && record.status !== 404)
      throw new HttpError(503, 'document store unavailable');
    if (!access.member || !record.exists) throw new HttpError(403, 'forbidden');
    return { ok: true };
  });
}
