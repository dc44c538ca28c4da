// A camera's motion webhook: the camera posts to the URL the app showed, and everything needed is
// in its query, the vehicle's webhook secret as `k`. A call with the right secret becomes the
// camera's sensor-state document {event, at}; a wrong one is refused before anything is written.
import { timingSafeEqual } from 'node:crypto';
import { getDoc, patchDoc } from '../../../lib/firestoreRest.js';
import { requireVid } from '../access.js';
import { HttpError } from '../http.js';
import type { CloudApi } from '../server.js';
import { webhookSecretOf } from './webhooksecret.js';

// Cameras send a small body of their own making; it is read and dropped.
const MAX_BODY = 64 * 1024;
const MAX_EVENT = 128;

// Equal lengths first: timingSafeEqual throws on buffers of different sizes.
function sameSecret(given: string, expected: string | undefined): boolean {
  if (!expected) return false;
  const a = Buffer.from(given, 'utf8');
  const b = Buffer.from(expected, 'utf8');
  return a.length === b.length && timingSafeEqual(a, b);
}

function required(query: URLSearchParams, name: string): string {
  const v = query.get(name);
  if (v === null || v === '') throw new HttpError(400, `${name} required`);
  return v;
}

export default function register(api: CloudApi): void {
  api.route(
    'POST',
    '/api/camera',
    { auth: 'none', ignoreBody: { maxBytes: MAX_BODY } },
    async (ctx) => {
      const vid = requireVid(required(ctx.query, 'vid'));
      const device = required(ctx.query, 'device');
      // The camera id names a document: nothing that could reach another path.
      if (!/^[A-Za-z0-9_-]{1,64}$/.test(device)) throw new HttpError(400, 'invalid device');
      const event = required(ctx.query, 'event');
      if (event.length > MAX_EVENT) throw new HttpError(400, 'event too long');

      const vehicle = await getDoc(`vehicles/${vid}`, 'owner');
      if (vehicle.status === 404) throw new HttpError(404, 'unknown vehicle');
      if (vehicle.status !== 200) throw new HttpError(503, 'document store unavailable');
      if (!sameSecret(ctx.query.get('k') ?? '', webhookSecretOf(vid)))
        throw new HttpError(403, 'forbidden');

      const at = ctx.now();
      const written = await patchDoc(
        `vehicles/${vid}/sensorState/${device}`,
        { event, at },
        'owner',
      );
      if (written.status !== 200) throw new HttpError(503, 'document store unavailable');
      return { ok: true };
    },
  );
}
