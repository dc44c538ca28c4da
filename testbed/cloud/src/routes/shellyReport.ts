// Reports signed with the vehicle's webhook secret (`k`): the sensors' road, the desktop's
// measurements (`gps.measurement`), and the router agent's when it holds no device token.
import { requireVid } from '../access.js';
import { HttpError } from '../http.js';
import type { CloudApi } from '../server.js';
import { recordReport } from './agent.js';
import { webhookSecretOf } from './webhooksecret.js';

export interface ShellyReport {
  vid: string;
  device: string;
  event: string;
  // Every parameter but vid, device, event and k, in the order sent.
  params: [string, string][];
  // The names of every parameter in the order sent (k included; its value is never kept).
  order: string[];
}

const reports: ShellyReport[] = [];
const NAMED = new Set(['vid', 'device', 'event', 'k']);
const listeners: ((report: ShellyReport, now: number) => void)[] = [];

// Called with each report taken, as it is taken (the vessel profiles follow the positions).
export function onShellyReport(fn: (report: ShellyReport, now: number) => void): void {
  listeners.push(fn);
}

export default function register(api: CloudApi): void {
  api.onReset(() => {
    reports.length = 0;
  });
  api.vehicleData('shellyReports', {
    holds: (vid) => reports.some((r) => r.vid === vid),
    purge: (vid) => {
      const kept = reports.filter((r) => r.vid !== vid);
      reports.splice(0, reports.length, ...kept);
    },
  });

  api.route('GET', '/api/shelly', { auth: 'none' }, (ctx) => {
    const vid = requireVid(ctx.query.get('vid'));
    const secret = webhookSecretOf(vid);
    if (!secret || ctx.query.get('k') !== secret) throw new HttpError(403, 'forbidden');
    const report: ShellyReport = {
      vid,
      device: ctx.query.get('device') ?? '',
      event: ctx.query.get('event') ?? '',
      params: [...ctx.query].filter(([name]) => !NAMED.has(name)),
      order: [...ctx.query.keys()],
    };
    reports.push(report);
    for (const fn of listeners) fn(report, ctx.now());
    return recordReport('shelly', ctx);
  });

  // Control handlers get no query, so this lists every report taken since the last reset.
  api.controlRoute('GET', 'shelly/reports', () => ({ reports }));
}
