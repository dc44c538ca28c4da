// The purge of a vehicle the caller alone holds, before its document is deleted: every document
// below it, the invitations and requests about it, its crew thread, and what the cloud keeps of
// it. A vehicle without a document counts as purged, so a resumed deletion goes through.
import { deleteBelow, deleteDoc, getDoc, runQuery } from '../../../lib/firestoreRest.js';
import { ownerOf, requireVid } from '../access.js';
import { HttpError, objectBody } from '../http.js';
import { usersOf } from '../messagingPolicy.js';
import type { CloudApi } from '../server.js';
import { purgeVehicleThreads } from './messaging.js';

const ABOUT_VEHICLE = ['invites', 'friendInvites', 'friendWatchAsks'];
const MAX_VEHICLES = 50;

function storeOk(r: { status: number }): void {
  if (r.status !== 200 && r.status !== 404) throw new HttpError(503, 'document store unavailable');
}

async function purge(api: CloudApi, vid: string): Promise<void> {
  storeOk(await deleteBelow(`vehicles/${vid}`, 'owner'));
  for (const collection of ABOUT_VEHICLE) {
    const rows = await runQuery(
      collection,
      [{ field: 'vehicleId', op: 'EQUAL', value: vid }],
      'owner',
    );
    storeOk(rows);
    for (const row of rows.docs) storeOk(await deleteDoc(row.path, 'owner'));
  }
  await purgeVehicleThreads(vid);
  await api.purgeVehicle(vid);
}

export default function register(api: CloudApi): void {
  api.route('POST', '/api/vehicle/purge', { auth: 'user' }, async (ctx) => {
    const list = objectBody(ctx.body).vehicleIds;
    if (!Array.isArray(list)) throw new HttpError(400, 'vehicleIds must be a list');
    if (list.length > MAX_VEHICLES) throw new HttpError(400, `at most ${MAX_VEHICLES} vehicles`);
    const vids = [...new Set(list.map(requireVid))];
    const purged: string[] = [];
    const errors: string[] = [];
    for (const vid of vids) {
      const read = await getDoc(`vehicles/${vid}`, 'owner');
      storeOk(read);
      if (read.exists && read.data) {
        const users = usersOf(read.data);
        const sole = users.length === 1 && users[0] === ctx.uid;
        if (ownerOf(read.data) !== ctx.uid && !sole) {
          errors.push(`${vid}: forbidden`);
          continue;
        }
      }
      await purge(api, vid);
      purged.push(vid);
    }
    return errors.length > 0 ? { purged, errors } : { purged };
  });
}
