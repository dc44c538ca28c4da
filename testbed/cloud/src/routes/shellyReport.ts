// Reports signed with the vehicle's webhook secret (`k`): the sensors' road, and the router
// agent's when it holds no device token.
import { HttpError } from '../http.js';
import type { CloudApi } from '../server.js';
import { recordReport } from './agent.js';
import { webhookSecretOf } from './webhooksecret.js';

export default function register(api: CloudApi): void {
  api.route('GET', '/api/shelly', { auth: 'none' }, (ctx) => {
    const vid = ctx.query.get('vid') ?? '';
    const secret = webhookSecretOf(vid);
    if (!secret || ctx.query.get('k') !== secret) throw new HttpError(403, 'forbidden');
    return recordReport('shelly', ctx);
  });
}
