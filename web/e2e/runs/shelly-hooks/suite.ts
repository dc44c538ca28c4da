// Shelly webhook provisioning from the page of the real program: the local-mode caller points
// the stand-in's hooks at this computer's listener, the stand-in fires one, and the listener
// hands it to the page; then hub mode, and a fired temperature report reaches the hub
// stand-in. The secret is the one seeded in the keyring; it is never printed (the hub shows
// it as a fingerprint, compared as one).
//
// --e2e-args: {shelly: the device's address, shellyControl and hubControl: the stand-ins'
// control APIs, hub: the hub's base}.
import { listenNative } from '../../../src/bridge/linktapHttp';
import { loadSecrets } from '../../../src/bridge/secretStore';
import { getItem, legacySecretCopies, setItem } from '../../../src/core/profileStorage';
import { getActiveVehicleId, getDevices, saveDevices } from '../../../src/core/VehicleManager';
import { getStoredWebhookSecret } from '../../../src/core/webhookSecret';
import { sha256Hex, shellyLanCall } from '../../../src/shelly/shellyRpc';
import { installHubWebhooks } from '../../../src/shelly/webhookProvisioning';
import { provisionLocalHooks } from '../../../src/shelly/webhookUpkeep';
import { standInControl } from '../../standInControl';
import { args, equal, ok, same, sleep, test, until } from '../../harness';

interface Args {
  shelly: string;
  shellyControl: string;
  hub: string;
  hubControl: string;
}

interface Seen {
  event: string;
  payload: unknown;
}

const a = args<Args>();
const APP_IP = '10.213.0.1';
const CLOUD = 'http://127.0.0.1:8787';
const seen: Seen[] = [];
let shellyId = '';
let vid = '';

const control = <T>(base: string, method: string, path: string, body?: unknown): Promise<T> =>
  standInControl(base)<T>(method, path, body);

interface Logged {
  seq: number;
  httpMethod: string;
  method: string | null;
  params: unknown;
}

interface EmitOutcome {
  url: string;
  status?: number;
}

const emit = async (event: string, values: Record<string, unknown> = {}) =>
  (
    await control<{ results: EmitOutcome[] }>(a.shellyControl, 'POST', 'emit', {
      device: shellyId,
      event,
      values,
    })
  ).results;

test('the page is on the app side, with a vehicle and the seeded secret', async () => {
  await listenNative('flood-alarm', (e) => seen.push({ event: 'flood-alarm', payload: e.payload }));
  await listenNative('shelly-local-event', (e) =>
    seen.push({ event: 'shelly-local-event', payload: e.payload }),
  );
  const state = await control<{ devices: { id: string }[] }>(a.shellyControl, 'GET', 'state');
  shellyId = state.devices[0]?.id ?? '';
  ok(shellyId.startsWith('shellyflood-'), 'the stand-in’s flood sensor');
  // This bundle has a secret cache of its own, apart from the app's: it loads it as the app does.
  await loadSecrets(legacySecretCopies);
  // A vehicle named directly, not switched to: a switch would remove the secret.
  if (!getActiveVehicleId()) setItem('lt_active_vehicle_id', 'v_hooks01');
  vid = getActiveVehicleId();
  ok(getStoredWebhookSecret() !== '', 'the webhook secret is in the profile');
});

test(
  'local hooks point at this computer; a fired flood alarm reaches the page through the listener',
  async () => {
    const record = {
      id: 'tqm_sh_hooksrun1',
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      shellyDeviceId: shellyId,
      localIp: a.shelly,
      webhookAppIp: '10.213.0.50',
    };
    saveDevices([...getDevices().filter((d) => d.id !== record.id), record]);
    const done = await provisionLocalHooks(record, shellyLanCall(a.shelly));
    ok(done?.includes('flood.alarm'), `flood.alarm is provisioned (${JSON.stringify(done)})`);
    const saved = getDevices().find((d) => d.id === record.id);
    equal(saved?.webhookAppIp, APP_IP, 'the record’s webhookAppIp');

    // The app root hands the secret to the listener once it has mounted; until then the
    // listener refuses the report.
    const from = seen.length;
    let status: number | undefined;
    const end = Date.now() + 20_000;
    while (Date.now() < end && status !== 200) {
      const results = await emit('flood.alarm');
      const local = results.find((r) => r.url.startsWith(`http://${APP_IP}:3030/api/shelly?`));
      ok(local, `a local report URL among ${results.length} fired`);
      status = local.status;
      if (status !== 200) await sleep(250);
    }
    equal(status, 200, 'the listener’s answer to the fired report');
    await until(() => seen.length >= from + 2, 'two events in the page', 10_000);
    same(
      seen.slice(from).map((s) => [s.event, JSON.stringify(s.payload)]),
      [
        ['flood-alarm', 'null'],
        [
          'shelly-local-event',
          JSON.stringify({ device: shellyId, event: 'flood.alarm', ip: a.shelly, vid }),
        ],
      ],
      'the events',
    );
    // The page's own local-event hook answers the event by writing the local hooks again from
    // its own listing of them; the hub hooks below wait for that, or it would write over them.
    const requests = async () =>
      (await control<{ requests: Logged[] }>(a.shellyControl, 'GET', 'requests')).requests;
    const fired = Math.max(
      ...(await requests()).filter((r) => r.httpMethod === 'EMIT').map((r) => r.seq),
    );
    const rewritten = async () => {
      const updated = (await requests())
        .filter((r) => r.seq > fired && r.method === 'Webhook.Update')
        .map((r) => (r.params as { event?: unknown } | null)?.event);
      return (done ?? []).every((event) => updated.includes(event));
    };
    const rewriteEnd = Date.now() + 60_000;
    while (!(await rewritten())) {
      if (Date.now() > rewriteEnd)
        throw new Error('the local-event hook never wrote the hooks again');
      await sleep(250);
    }
  },
  { timeoutMs: 120_000 },
);

interface HubLogged {
  method: string;
  path: string;
  query: Record<string, string>;
}

test(
  'hub hooks: a fired temperature report reaches the hub stand-in with its values and k',
  async () => {
    const secret = getItem('sh_webhook_secret') ?? '';
    const done = await installHubWebhooks(
      shellyLanCall(a.shelly),
      { cloudBase: CLOUD, hubBase: a.hub },
      vid,
      shellyId,
      secret,
    );
    ok(done.includes('temperature.change'), 'temperature.change is provisioned');
    await emit('temperature.change', { tC: 21.5 });
    const log = (await control<{ requests: HubLogged[] }>(a.hubControl, 'GET', 'requests'))
      .requests;
    const reports = log.filter((r) => r.path === '/api/hub/shelly');
    equal(reports.length, 1, 'reports at the hub');
    const { k, ...rest } = reports[0]?.query ?? {};
    same(
      [reports[0]?.method, rest],
      ['GET', { vid, device: shellyId, event: 'temperature.change', tC: '21.5', ip: a.shelly }],
      'the report',
    );
    equal(k, `<secret ${(await sha256Hex(secret)).slice(0, 12)}>`, 'k, as the hub’s fingerprint');
  },
  { timeoutMs: 60_000 },
);
