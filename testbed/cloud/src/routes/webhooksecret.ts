// The per-vehicle webhook secret that sensor report URLs carry as `k`: one per vehicle, for any
// member of it.
import { randomBytes } from 'node:crypto';
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError } from '../http.js';
import type { CloudApi } from '../server.js';

export default function register(api: CloudApi): void {
  const secrets = new Map<string, string>();
  api.onReset(() => secrets.clear());

  api.route('GET', '/api/webhooksecret', { auth: 'user' }, async (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    const access = await vehicleAccess(vid, ctx.uid);
    if (!access.exists) throw new HttpError(404, 'unknown vehicle');
    if (!access.member) throw new HttpError(403, 'forbidden');
    let secret = secrets.get(vid);
    if (!secret) {
      secret = randomBytes(32).toString('base64url');
      secrets.set(vid, secret);
    }
    return { secret };
  });
}
