// The cloud's notice of crew invite events. The invite is read past the rules; only its own
// parties may announce it (nobody makes the cloud mail a stranger), and a new invite is "mailed"
// to the invitee through the outbox.
import { getDoc } from '../../../lib/firestoreRest.js';
import { HttpError, objectBody } from '../http.js';
import type { CloudApi } from '../server.js';

const EVENTS = new Set(['created', 'accepted', 'declined']);

function inviteId(v: unknown): string {
  if (typeof v !== 'string' || !/^[A-Za-z0-9_-]{1,64}$/.test(v))
    throw new HttpError(400, 'invalid inviteId');
  return v;
}

export default function register(api: CloudApi): void {
  api.route('POST', '/api/sharing/notify', { auth: 'user' }, async (ctx) => {
    const body = objectBody(ctx.body);
    const id = inviteId(body.inviteId);
    const event = body.event;
    if (typeof event !== 'string' || !EVENTS.has(event)) throw new HttpError(400, 'unknown event');
    const r = await getDoc(`invites/${id}`, 'owner');
    if (r.status === 404) throw new HttpError(404, 'unknown invite');
    if (r.status !== 200 || !r.data) throw new HttpError(503, 'document store unavailable');
    const invite = r.data;
    const party = event === 'created' ? invite.invitedBy : invite.acceptedBy;
    if (typeof party !== 'string' || party !== ctx.uid) throw new HttpError(403, 'forbidden');
    if (event === 'created') {
      api.outbox.send(ctx.now(), 'crew-invite', String(invite.inviteeEmail ?? ''), {
        inviteId: id,
        vehicleName: invite.vehicleName,
      });
    }
    return { ok: true };
  });
}
