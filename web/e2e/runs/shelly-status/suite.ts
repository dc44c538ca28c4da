// The Shelly status roads from the page of the real program. The app's own local-event hook
// answers a report the flood sensor fires at the listener: the cached status and the window
// event carry the device's current temperature. The card reader reaches a device known only by
// its mDNS host, which the program resolves. A status hook whose LAN road fails shows the
// vendor's cloud stand-in, reached through the HTTP plug-in. Then the local-event hook from the
// listener's side: reports it must ignore send the devices nothing; a report from a device whose
// record holds another address moves the record and its hooks; two reports at once run side by
// side, and the next one mends the hooks they doubled.
//
// --e2e-args: {flood, namedAddress: the devices' addresses; named: the mDNS host; shellyControl;
// deadLan: a LAN address that refuses; cloudServer, cloudDevice: the cloud stand-in and the id
// its table knows}.
import { createElement, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { loadSecrets } from '../../../src/bridge/secretStore';
import { getItem, legacySecretCopies, setItem } from '../../../src/core/profileStorage';
import {
  getActiveVehicleId,
  getDevices,
  saveDevices,
  type DeviceRecord,
} from '../../../src/core/VehicleManager';
import { onWindowEvent, type ShellyStatusDetail } from '../../../src/core/windowEvents';
import { shellyLanCall } from '../../../src/shelly/shellyRpc';
import { readShellyLive } from '../../../src/shelly/useShellyCardReading';
import { handleLocalEvent } from '../../../src/shelly/useShellyLocalEvents';
import { useShellyStatus, type ShellyStatusReading } from '../../../src/shelly/useShellyStatus';
import { REPORT_PATH, shellyReportUrl } from '../../../src/shelly/webhookProvisioning';
import { provisionLocalHooks } from '../../../src/shelly/webhookUpkeep';
import { standInControl } from '../../standInControl';
import { args, equal, ok, same, sleep, test, until } from '../../harness';

interface Args {
  flood: string;
  named: string;
  namedAddress: string;
  shellyControl: string;
  deadLan: string;
  cloudServer: string;
  cloudDevice: string;
}

const a = args<Args>();
const APP_IP = '10.213.0.1';
let floodId = '';

const control = standInControl(a.shellyControl);
const tempOf = (status: unknown) =>
  (status as { 'temperature:0'?: { tC?: number } } | null)?.['temperature:0']?.tC;

interface Logged {
  seq: number;
  address: string;
  httpMethod: string;
  method: string | null;
}

test('the page is on the app side, with a vehicle and the seeded secrets', async () => {
  const state = await control<{ devices: { id: string; address: string }[] }>('GET', 'state');
  floodId = state.devices.find((d) => d.address === a.flood)?.id ?? '';
  ok(floodId.startsWith('shellyflood-'), 'the stand-in’s flood sensor');
  // This bundle has a secret cache of its own, apart from the app's: it loads it as the app does.
  await loadSecrets(legacySecretCopies);
  if (!getActiveVehicleId()) setItem('lt_active_vehicle_id', 'v_status01');
  ok((getItem('sh_webhook_secret') ?? '') !== '', 'the webhook secret is in the profile');
  ok((getItem('sh_auth_key') ?? '') !== '', 'the cloud key is in the profile');
});

test(
  'a fired temperature report brings the device’s current status to the cache and the window event',
  async () => {
    const record = {
      id: 'tqm_sh_status01',
      type: 'shelly_sensor',
      role: 'Flood Sensor',
      shellyDeviceId: floodId,
      localIp: a.flood,
    };
    saveDevices([...getDevices().filter((d) => d.id !== record.id), record]);
    const done = await provisionLocalHooks(record, shellyLanCall(a.flood));
    ok(done?.includes('temperature.change'), `temperature.change is provisioned`);
    const tC = 23.25;
    await control('POST', 'state', { device: floodId, status: { 'temperature:0': { id: 0, tC } } });

    const announced: ShellyStatusDetail[] = [];
    const stop = onWindowEvent('shelly_status', (d) => announced.push(d));
    try {
      // The app root hands the secret to the listener once it has mounted; until then the
      // listener refuses the report.
      let status: number | undefined;
      const end = Date.now() + 20_000;
      while (Date.now() < end && status !== 200) {
        const { results } = await control<{ results: { url: string; status?: number }[] }>(
          'POST',
          'emit',
          { device: floodId, event: 'temperature.change', values: { tC } },
        );
        status = results.find((r) => r.url.startsWith(`http://${APP_IP}:3030/`))?.status;
        if (status !== 200) await sleep(250);
      }
      equal(status, 200, 'the listener’s answer to the fired report');
      const cached = () =>
        JSON.parse(getItem(`sh_last_status_${floodId}`) ?? 'null') as {
          at: number;
          status: unknown;
        } | null;
      await until(() => tempOf(cached()?.status) === tC, 'the cached status', 15_000);
      await until(() => announced.some((d) => tempOf(d.status) === tC), 'the announcement', 5_000);
      equal(announced.find((d) => tempOf(d.status) === tC)?.deviceId, floodId, 'the announced id');
    } finally {
      stop();
    }
  },
  { timeoutMs: 90_000 },
);

test('a record with only its mDNS host is read at the address the name resolves to', async () => {
  const record = {
    id: 'tqm_sh_named001',
    type: 'shelly_sensor',
    role: 'Switch',
    shellyDeviceId: 'shellyplus1pm-aa',
    mdnsHost: a.named,
  };
  const applied: { source: string; status: unknown }[] = [];
  const got = await readShellyLive(record, {
    apply: (status, source) => applied.push({ status, source }),
    fail: () => undefined,
    shownSource: () => null,
    keys: { server: '', authKey: '' },
  });
  ok(got, 'a reading');
  equal(applied[0]?.source, 'local', 'its source');
  ok(applied[0]?.status && 'switch:0' in (applied[0].status as object), 'the switch status');
  const log = (await control<{ requests: Logged[] }>('GET', 'requests')).requests;
  ok(
    log.some((r) => r.address === a.namedAddress && r.method === 'Shelly.GetStatus'),
    `GetStatus reached ${a.namedAddress}`,
  );
});

test(
  'with the LAN road failing, the status hook shows the cloud stand-in’s status',
  async () => {
    setItem('sh_server', a.cloudServer);
    const record = {
      id: 'tqm_sh_cloud001',
      type: 'shelly_sensor',
      role: 'High Power Sensor',
      shellyDeviceId: a.cloudDevice,
      localIp: a.deadLan,
    };
    const seen: ShellyStatusReading[] = [];
    function Probe() {
      const reading = useShellyStatus(record);
      useEffect(() => {
        seen.push(reading);
      }, [reading]);
      return null;
    }
    const el = document.createElement('div');
    document.body.append(el);
    const root = createRoot(el);
    root.render(createElement(Probe));
    try {
      await until(() => seen.some((r) => r.source === 'cloud'), 'the cloud reading', 30_000);
      same(
        seen.find((r) => r.source === 'cloud')?.data,
        { 'pm1:0': { id: 0, voltage: 117.3 } },
        'the cloud stand-in’s status',
      );
    } finally {
      root.unmount();
      el.remove();
    }
  },
  { timeoutMs: 60_000 },
);

// --- the local-event hook, reports arriving through the listener ------------------------------

const LISTENER = `http://${APP_IP}:3030`;
// Where this computer was when the hooks below were written.
const OLD_BASE = 'http://10.213.0.50:3030';
const FLOOD_RECORD = 'tqm_sh_status01';
const MARKER_RECORD = 'tqm_sh_marker01';
const MARKER_ID = 'shellyplus1pm-aa';
// The flood sensor's hook types that are provisioned (its `devicepower.change` is not).
const PROVISIONED = [
  'flood.alarm',
  'flood.alarm_off',
  'flood.cable_unplugged',
  'temperature.change',
];

interface Hook {
  event: string;
  urls: string[];
}
interface Cached {
  at: number;
  status: unknown;
}

const secret = () => getItem('sh_webhook_secret') ?? '';
const reportUrl = (base: string, device: string, event: string) =>
  shellyReportUrl(base, REPORT_PATH, getActiveVehicleId(), device, event, secret());
// Hook URLs carry the webhook secret: compared and shown without it.
const keyless = (url: string) => url.replace(/([?&]k=)[^&]*/, '$1<k>');

const floodRecord = (patch: Partial<DeviceRecord> = {}): DeviceRecord => ({
  id: FLOOD_RECORD,
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  shellyDeviceId: floodId,
  localIp: a.flood,
  ...patch,
});
const storedFlood = () => getDevices().find((d) => d.id === FLOOD_RECORD);

/** The flood sensor's records (any holding its Shelly id) become `records`. */
function putFlood(...records: DeviceRecord[]): void {
  const others = getDevices().filter((d) => d.id !== FLOOD_RECORD && d.shellyDeviceId !== floodId);
  saveDevices([...others, ...records]);
}

async function requests(): Promise<Logged[]> {
  return (await control<{ requests: Logged[] }>('GET', 'requests')).requests;
}
const lastSeq = async () => Math.max(0, ...(await requests()).map((r) => r.seq));
/** The requests that reached `address` after `seq`; the stand-in's own reports left out. */
const sentTo = async (address: string, seq: number) =>
  (await requests()).filter((r) => r.seq > seq && r.address === address && r.httpMethod !== 'EMIT');
const count = (log: Logged[], method: string) => log.filter((r) => r.method === method).length;
const writes = (log: Logged[]) =>
  log.filter((r) => /^Webhook\.(Create|Update|Delete)$/.test(r.method ?? '')).length;

async function floodHooks(): Promise<Hook[]> {
  const { devices } = await control<{ devices: { id: string; hooks: Hook[] }[] }>('GET', 'state');
  return devices.find((d) => d.id === floodId)?.hooks ?? [];
}
const urlsOf = (hooks: Hook[], event: string) =>
  hooks.filter((h) => h.event === event).map((h) => h.urls.map(keyless));

async function untilTrue(condition: () => Promise<boolean>, what: string, ms: number) {
  const end = Date.now() + ms;
  while (!(await condition())) {
    ok(Date.now() <= end, `gave up waiting for ${what}`);
    await sleep(250);
  }
}

/** The device fires its hooks for `event`; the listener must take every report. */
async function fire(device: string, event: string, values: Record<string, unknown> = {}) {
  const { results } = await control<{ results: { url: string; status?: number }[] }>(
    'POST',
    'emit',
    { device, event, values },
  );
  const reports = results.filter((r) => r.url.startsWith(`${LISTENER}/`));
  ok(
    reports.length > 0 && reports.every((r) => r.status === 200),
    `the listener takes the ${event} report of ${device}`,
  );
}

/**
 * Returns once the app has answered every report sent so far. Reports reach the page in order,
 * so the switch reports too, and the app's answer to it is seen at the stand-in: its
 * provisioning ends with the hook list, since the switch offers no hook types here.
 */
async function answeredSoFar(): Promise<void> {
  const seq = await lastSeq();
  await fire(MARKER_ID, 'switch.on');
  await untilTrue(
    async () => count(await sentTo(a.namedAddress, seq), 'Webhook.List') > 0,
    'the app’s answer to the switch’s report',
    30_000,
  );
  await sleep(1_000);
}

test(
  'reports for no record, a disabled one, or without a device or an address send the device nothing',
  async () => {
    const marker = {
      id: MARKER_RECORD,
      type: 'shelly_sensor',
      role: 'Switch',
      shellyDeviceId: MARKER_ID,
      localIp: a.namedAddress,
    };
    saveDevices([...getDevices().filter((d) => d.id !== MARKER_RECORD), marker]);
    await control('POST', 'state', {
      device: MARKER_ID,
      hookTypes: [],
      hooks: [{ event: 'switch.on', urls: [reportUrl(LISTENER, MARKER_ID, 'switch.on')] }],
    });
    await control('POST', 'state', {
      device: floodId,
      hooks: [
        { event: 'temperature.change', urls: [reportUrl(LISTENER, floodId, 'temperature.change')] },
        // A report that names no device.
        { event: 'devicepower.change', urls: [reportUrl(LISTENER, '', 'devicepower.change')] },
      ],
    });
    const announced: ShellyStatusDetail[] = [];
    const stop = onWindowEvent('shelly_status', (d) => announced.push(d));
    const cases: [string, DeviceRecord[], () => Promise<unknown>][] = [
      ['a Shelly id with no record', [], () => fire(floodId, 'temperature.change', { tC: 20 })],
      [
        'a disabled record',
        [floodRecord({ enabled: false })],
        () => fire(floodId, 'temperature.change', { tC: 20 }),
      ],
      [
        'an empty device',
        [floodRecord()],
        () => fire(floodId, 'devicepower.change', { percent: 80 }),
      ],
      // The listener always names the sender; an empty address can only be handed over here.
      [
        'an empty ip',
        [floodRecord()],
        () =>
          handleLocalEvent({
            device: floodId,
            event: 'temperature.change',
            ip: '',
            vid: getActiveVehicleId(),
          }),
      ],
    ];
    try {
      for (const [name, records, send] of cases) {
        putFlood(...records);
        const seq = await lastSeq();
        await send();
        await answeredSoFar();
        same(
          (await sentTo(a.flood, seq)).map((r) => r.method),
          [],
          `what ${name} sent the device`,
        );
      }
      equal(announced.filter((d) => d.deviceId === floodId).length, 0, 'announcements');
    } finally {
      stop();
    }
  },
  { timeoutMs: 240_000 },
);

test(
  'a report from a device whose record holds another address reads it there and moves the record and its hooks',
  async () => {
    putFlood(floodRecord({ localIp: '10.213.0.99', webhookAppIp: '10.213.0.50' }));
    const tC = 19.75;
    await control('POST', 'state', {
      device: floodId,
      status: { 'temperature:0': { id: 0, tC } },
      hooks: [
        // The hook that reaches us; its sibling still names the old address.
        { event: 'temperature.change', urls: [reportUrl(LISTENER, floodId, 'temperature.change')] },
        { event: 'flood.alarm', urls: [reportUrl(OLD_BASE, floodId, 'flood.alarm')] },
      ],
    });
    const announced: ShellyStatusDetail[] = [];
    const stop = onWindowEvent('shelly_status', (d) => announced.push(d));
    try {
      const seq = await lastSeq();
      const before = Date.now();
      await fire(floodId, 'temperature.change', { tC });
      await until(() => storedFlood()?.webhookAppIp === APP_IP, 'webhookAppIp', 60_000);

      const sent = (await requests()).filter((r) => r.seq > seq && r.httpMethod !== 'EMIT');
      ok(sent.length > 0 && sent.every((r) => r.address === a.flood), 'all went to the sender');
      const methods = sent.map((r) => r.method);
      same(
        methods.slice(0, methods.indexOf('Webhook.ListSupported')),
        ['Shelly.GetStatus'],
        'the read ahead of the provisioning',
      );
      const cached = JSON.parse(getItem(`sh_last_status_${floodId}`) ?? 'null') as Cached | null;
      ok(cached && cached.at >= before, 'a fresh cached status');
      equal(tempOf(cached.status), tC, 'the cached temperature');
      same(announced, [{ deviceId: floodId, status: cached.status }], 'the announcements');
      equal(storedFlood()?.localIp, a.flood, 'the record’s localIp');

      const hooks = await floodHooks();
      same(
        urlsOf(hooks, 'flood.alarm'),
        [[keyless(reportUrl(LISTENER, floodId, 'flood.alarm'))]],
        'the flood.alarm hooks',
      );
      ok(!hooks.some((h) => h.urls.some((u) => u.startsWith(OLD_BASE))), 'no URL at the old base');
      ok(
        hooks.every((h) => h.urls.every((u) => new URL(u).searchParams.get('k') === secret())),
        'every hook URL carries the webhook secret',
      );
    } finally {
      stop();
    }
  },
  { timeoutMs: 120_000 },
);

test(
  'two reports at once run two reads and two provisionings, and the next report leaves one hook each',
  async () => {
    putFlood(floodRecord({ webhookAppIp: APP_IP }));
    await control('POST', 'state', {
      device: floodId,
      hooks: [
        { event: 'temperature.change', urls: [reportUrl(LISTENER, floodId, 'temperature.change')] },
      ],
    });
    // Both runs list the hooks before either has written: each creates the missing ones.
    await control('POST', 'faults', {
      device: floodId,
      method: 'Webhook.List',
      kind: 'slow',
      ms: 4_000,
      times: 2,
    });
    const announced: ShellyStatusDetail[] = [];
    const stop = onWindowEvent('shelly_status', (d) => announced.push(d));
    try {
      const seq = await lastSeq();
      await Promise.all([
        fire(floodId, 'temperature.change', { tC: 21 }),
        fire(floodId, 'temperature.change', { tC: 21 }),
      ]);
      // Each run writes every provisioned type once.
      await untilTrue(
        async () => writes(await sentTo(a.flood, seq)) >= 2 * PROVISIONED.length,
        'both runs’ hook writes',
        90_000,
      );
      await sleep(2_000);
      const log = await sentTo(a.flood, seq);
      equal(announced.filter((d) => d.deviceId === floodId).length, 2, 'reads announced');
      equal(count(log, 'Webhook.ListSupported'), 2, 'provisioning runs');
      const twice = await floodHooks();
      const counts = PROVISIONED.map((e) => urlsOf(twice, e).length);
      ok(counts.includes(2), `an event holds two hooks (${counts.join(', ')})`);
      ok(
        counts.every((n) => n === 1 || n === 2),
        `one or two hooks per event (${counts.join(', ')})`,
      );

      const next = await lastSeq();
      await fire(floodId, 'temperature.change', { tC: 21 });
      await untilTrue(
        async () => {
          const hooks = await floodHooks();
          return PROVISIONED.every((e) => urlsOf(hooks, e).length === 1);
        },
        'one hook per event',
        90_000,
      );
      await sleep(2_000);
      equal(count(await sentTo(a.flood, next), 'Webhook.ListSupported'), 1, 'the next runs');
      const once = await floodHooks();
      for (const e of PROVISIONED)
        same(urlsOf(once, e), [[keyless(reportUrl(LISTENER, floodId, e))]], `the ${e} hooks`);
    } finally {
      stop();
      await control('DELETE', 'faults');
    }
  },
  { timeoutMs: 240_000 },
);
