// The per-vehicle webhook secret that sensor report URLs carry as `k`: one per vehicle, for any
// member of it.
import { randomBytes } from 'node:crypto';
import { requireVid, vehicleAccess } from '../access.js';
import { HttpError } from '../http.js';
import type { CloudApi } from '../server.js';

const secrets = new Map<string, string>();

// The secret a vehicle's report URLs must carry, if one was made.
export function webhookSecretOf(vid: string): string | undefined {
  return secrets.get(vid);
}

export default function register(api: CloudApi): void {
  api.onReset(() => secrets.clear());
  api.vehicleData('webhookSecrets', {
    holds: (vid) => secrets.has(vid),
    purge: (vid) => void secrets.delete(vid),
  });

  // Sets a vehicle's secret without the emulators (the router agent's suites).
  api.controlRoute('POST', 'webhooksecret', (body) => {
    const vid = requireVid(typeof body.vid === 'string' ? body.vid : null);
    if (typeof body.secret !== 'string' || body.secret === '')
      throw new HttpError(400, 'secret must be a string');
    secrets.set(vid, body.secret);
    return { ok: true };
  });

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
