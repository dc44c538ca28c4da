// The Shelly status roads from the page of the real program. The app's own local-event hook
// answers a report the flood sensor fires at the listener: the cached status and the window
// event carry the device's current temperature. The card reader reaches a device known only by
// its mDNS host, which the program resolves. A status hook whose LAN road fails shows the
// vendor's cloud stand-in, reached through the HTTP plug-in.
//
// --e2e-args: {flood, namedAddress: the devices' addresses; named: the mDNS host; shellyControl;
// deadLan: a LAN address that refuses; cloudServer, cloudDevice: the cloud stand-in and the id
// its table knows}.
import { createElement, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { loadSecrets } from '../../../src/bridge/secretStore';
import { getItem, legacySecretCopies, setItem } from '../../../src/core/profileStorage';
import { getActiveVehicleId, getDevices, saveDevices } from '../../../src/core/VehicleManager';
import { onWindowEvent, type ShellyStatusDetail } from '../../../src/core/windowEvents';
import { shellyLanCall } from '../../../src/shelly/shellyRpc';
import { readShellyLive } from '../../../src/shelly/useShellyCardReading';
import { useShellyStatus, type ShellyStatusReading } from '../../../src/shelly/useShellyStatus';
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

interface Logged {
  address: string;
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
    const tempOf = (status: unknown) =>
      (status as { 'temperature:0'?: { tC?: number } } | null)?.['temperature:0']?.tC;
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
