// Access to a vehicle's secrets kept by the cloud (Device Password, Vehicle Wi-Fi, and later the
// router credentials): the caller's permission on the vehicle document. A vehicle is stored on
// the computer before its first push, so without a document the first writer claims the id and
// is treated as its owner until the document exists; anyone else is refused.
import { vehicleAccess, type Permission } from './access.js';
import { HttpError } from './http.js';
import type { CloudApi } from './server.js';

export class SecretGate {
  private claims = new Map<string, string>();

  constructor(api: CloudApi) {
    api.onReset(() => this.claims.clear());
    api.vehicleData('secretClaims', {
      holds: (vid) => this.claims.has(vid),
      purge: (vid) => void this.claims.delete(vid),
    });
    api.userData('secretClaims', {
      holds: (uid) => [...this.claims.values()].includes(uid),
      erase: (uid) => {
        for (const [vid, claimant] of this.claims) if (claimant === uid) this.claims.delete(vid);
      },
    });
  }

  // `claim` lets a caller take a document-less vehicle id (writes); reads and deletes of an
  // unclaimed one answer 404.
  async check(vid: string, uid: string, permission: Permission, claim: boolean): Promise<void> {
    const access = await vehicleAccess(vid, uid);
    if (access.exists) {
      if (!access.can(permission)) throw new HttpError(403, 'forbidden');
      return;
    }
    const claimant = this.claims.get(vid);
    if (claimant === undefined) {
      if (!claim) throw new HttpError(404, 'not found');
      this.claims.set(vid, uid);
      return;
    }
    if (claimant !== uid) throw new HttpError(403, 'forbidden');
  }
}

const gates = new WeakMap<CloudApi, SecretGate>();

export function secretGate(api: CloudApi): SecretGate {
  let g = gates.get(api);
  if (!g) {
    g = new SecretGate(api);
    gates.set(api, g);
  }
  return g;
}
