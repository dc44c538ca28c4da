// Webhook provisioning against the Shelly stand-in, through routedFetch and the real
// lan_http_request: each case sets the device's hook table, provisions, and reads the table
// and the request log back.
import { beforeEach, describe, expect, it } from 'vitest';
import type { HookInit } from 'testbed/shelly/shelly';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { shellyLanCall } from './shellyRpc';
import { setupShellyStandIn } from './testing/shellyStandIn';
import {
  installCloudWebhooks,
  installHubWebhooks,
  installLocalWebhooks,
  installRelayWebhooks,
  provisionShellyWebhooks,
  relayReportUrl,
  shellyReportUrl,
} from './webhookProvisioning';

const shell = setupFakeShell();
beforeEach(() => answerLanHttpNatively(shell));

const PASSWORD = 'Hook-Table 9';
// Fourteen types we report among three we do not, in the device's order.
const MANY_TYPES = [
  'input.toggle_on',
  'switch.on',
  'switch.off',
  'temperature.change',
  'humidity.change',
  'input.toggle_off',
  'flood.alarm',
  'flood.alarm_off',
  'smoke.alarm',
  'voltmeter.change',
  'pm1.voltage_change',
  'pm1.apower_change',
  'motion.detected',
  'door.opened',
  'door.closed',
  'input.btn_down',
  'leak.detected',
];
const devices = setupShellyStandIn([
  { profile: 'flood' },
  {
    profile: 'switch',
    hookTypes: MANY_TYPES,
    components: { 'temperature:1': { id: 1, tC: 19.5 }, 'switch:1': { id: 1, output: false } },
  },
  {
    profile: 'flood',
    password: PASSWORD,
    hookTypes: ['flood.alarm', 'flood.alarm_off', 'temperature.change'],
  },
  { profile: 'meter', listSupported: 'fails' },
  { profile: 'climate', silent: true },
]);
const FLOOD = 0;
const MANY = 1;
const PROTECTED = 2;
const NO_LIST = 3;
const SILENT = 4;

const VID = 'v_hooks1';
const SECRET = 'whsec/cloud+suite';
const CLOUD = 'https://cloud.test';
const OLD_CLOUD = 'https://old-cloud.test';
const HUB = 'http://10.213.0.1:8722';
const LOCAL = 'http://10.213.0.1:3030';
const FOREIGN = 'http://10.99.0.1/alert?id=7';
const OTHER_HUB = 'http://192.168.4.9:8722/api/hub/shelly?vid=v_9&event=flood.alarm';
const RELAY = 'http://192.168.8.1:8722/cgi-bin/report?device=x&event=flood.alarm';
const UNPARSABLE = 'http//no host ${status.wifi.sta_ip}';
const RELAY_BASE = 'http://192.168.8.1:8722/cgi-bin/report/';

const call = (i: number) => shellyLanCall(devices.host(i), i === PROTECTED ? PASSWORD : null);
const url = (base: string, i: number, event: string, path = '/api/shelly') =>
  shellyReportUrl(base, path, VID, devices.id(i), event, SECRET);

async function setHooks(i: number, hooks: HookInit[]): Promise<void> {
  await devices.control.setState({ device: devices.id(i), hooks });
}

async function hooksOf(i: number) {
  return (await devices.control.stateOf(devices.id(i))).hooks as {
    id: number;
    cid: number;
    event: string;
    name: string;
    urls: string[];
  }[];
}

async function urlsOf(i: number, event: string): Promise<string[][]> {
  return (await hooksOf(i)).filter((h) => h.event === event).map((h) => h.urls);
}

async function methods(i: number): Promise<(string | null)[]> {
  return (await devices.control.requests())
    .filter((e) => e.device === devices.id(i) && e.path === '/rpc' && e.outcome !== 'challenged')
    .map((e) => e.method);
}

const WRITES = ['Webhook.Update', 'Webhook.Create', 'Webhook.Delete'];

describe('the hook table before and after', () => {
  it('cloud mode with the old base as prior: the new cloud URL first, the foreign one kept', async () => {
    await setHooks(FLOOD, [
      {
        event: 'flood.alarm',
        name: 'alerts',
        urls: [FOREIGN, url(OLD_CLOUD, FLOOD, 'flood.alarm')],
      },
    ]);
    const done = await installCloudWebhooks(
      call(FLOOD),
      CLOUD,
      VID,
      devices.id(FLOOD),
      OLD_CLOUD,
      SECRET,
    );
    expect(done).toEqual([
      'flood.alarm',
      'flood.alarm_off',
      'flood.cable_unplugged',
      'temperature.change',
    ]);
    expect(await urlsOf(FLOOD, 'flood.alarm')).toEqual([
      [url(CLOUD, FLOOD, 'flood.alarm'), FOREIGN],
    ]);
    expect((await hooksOf(FLOOD))[0]?.name).toBe('alerts');
  });

  it('hub mode: the cloud URL, then the hub URL, in every selected hook; six URLs are cut to five', async () => {
    const foreign = [1, 2, 3, 4].map((n) => `http://10.99.0.${n}/r`);
    await setHooks(FLOOD, [{ event: 'flood.alarm', urls: foreign }]);
    await installHubWebhooks(
      call(FLOOD),
      { cloudBase: CLOUD, hubBase: HUB },
      VID,
      devices.id(FLOOD),
      SECRET,
    );
    expect(await urlsOf(FLOOD, 'flood.alarm')).toEqual([
      [
        url(CLOUD, FLOOD, 'flood.alarm'),
        url(HUB, FLOOD, 'flood.alarm', '/api/hub/shelly'),
        ...foreign.slice(0, 3),
      ],
    ]);
    for (const event of ['flood.alarm_off', 'flood.cable_unplugged', 'temperature.change'])
      expect(await urlsOf(FLOOD, event)).toEqual([
        [url(CLOUD, FLOOD, event), url(HUB, FLOOD, event, '/api/hub/shelly')],
      ]);
  });

  it('two hooks for one event: the first is updated, the second deleted', async () => {
    await setHooks(FLOOD, [
      { id: 1, event: 'flood.alarm', urls: [url(CLOUD, FLOOD, 'flood.alarm')] },
      { id: 2, event: 'flood.alarm', urls: [FOREIGN] },
    ]);
    await installCloudWebhooks(call(FLOOD), CLOUD, VID, devices.id(FLOOD), null, SECRET);
    const alarm = (await hooksOf(FLOOD)).filter((h) => h.event === 'flood.alarm');
    expect(alarm.map((h) => [h.id, h.urls])).toEqual([[1, [url(CLOUD, FLOOD, 'flood.alarm')]]]);
  });

  it('hub mode on a device the router relay owns changes nothing', async () => {
    await setHooks(FLOOD, [{ event: 'devicepower.change', urls: [RELAY] }]);
    expect(
      await installHubWebhooks(
        call(FLOOD),
        { cloudBase: CLOUD, hubBase: HUB },
        VID,
        devices.id(FLOOD),
        SECRET,
      ),
    ).toEqual([]);
    expect((await methods(FLOOD)).filter((m) => WRITES.includes(m ?? ''))).toEqual([]);
    expect(await urlsOf(FLOOD, 'devicepower.change')).toEqual([[RELAY]]);
  });

  it('local mode keeps a hub report URL; cloud mode removes another hub’s and keeps the foreign one', async () => {
    const table = [{ event: 'flood.alarm', urls: [OTHER_HUB, FOREIGN] }];
    await setHooks(FLOOD, table);
    await installLocalWebhooks(call(FLOOD), LOCAL, VID, devices.id(FLOOD), null, SECRET);
    expect(await urlsOf(FLOOD, 'flood.alarm')).toEqual([
      [url(LOCAL, FLOOD, 'flood.alarm'), OTHER_HUB, FOREIGN],
    ]);
    await setHooks(FLOOD, table);
    await installCloudWebhooks(call(FLOOD), CLOUD, VID, devices.id(FLOOD), null, SECRET);
    expect(await urlsOf(FLOOD, 'flood.alarm')).toEqual([
      [url(CLOUD, FLOOD, 'flood.alarm'), FOREIGN],
    ]);
  });

  it('hooks of events we do not report lose our URLs: updated to the rest, or deleted; unparsable text stays', async () => {
    await setHooks(MANY, [
      {
        event: 'input.toggle_on',
        name: 'mixed',
        urls: [url(CLOUD, MANY, 'input.toggle_on'), FOREIGN],
      },
      { event: 'input.toggle_off', urls: [url(OLD_CLOUD, MANY, 'input.toggle_off')] },
      { event: 'pm1.apower_change', urls: [UNPARSABLE, url(CLOUD, MANY, 'pm1.apower_change')] },
    ]);
    await installCloudWebhooks(call(MANY), CLOUD, VID, devices.id(MANY), OLD_CLOUD, SECRET);
    const hooks = await hooksOf(MANY);
    expect(
      hooks.filter((h) => h.event.startsWith('input.toggle')).map((h) => [h.event, h.name, h.urls]),
    ).toEqual([['input.toggle_on', 'mixed', [FOREIGN]]]);
    expect(await urlsOf(MANY, 'pm1.apower_change')).toEqual([[UNPARSABLE]]);
  });

  it('created hooks are "zorv-local" with the component number; an existing name is kept', async () => {
    await setHooks(MANY, [{ event: 'humidity.change', name: 'their-rh', urls: [] }]);
    await installCloudWebhooks(call(MANY), CLOUD, VID, devices.id(MANY), null, SECRET);
    const byEvent = new Map((await hooksOf(MANY)).map((h) => [h.event, h]));
    expect(
      ['temperature.change', 'switch.on', 'flood.alarm', 'humidity.change'].map((e) => [
        e,
        byEvent.get(e)?.name,
        byEvent.get(e)?.cid,
      ]),
    ).toEqual([
      // temperature:1 is the device's only temperature component; switch:0 comes before switch:1.
      ['temperature.change', 'zorv-local', 1],
      ['switch.on', 'zorv-local', 0],
      ['flood.alarm', 'zorv-local', 0],
      ['humidity.change', 'their-rh', 0],
    ]);
  });

  it('of fourteen matching types the first ten are provisioned; a hook for the eleventh is untouched', async () => {
    await setHooks(MANY, [{ event: 'door.opened', urls: [url(OLD_CLOUD, MANY, 'door.opened')] }]);
    const done = await installCloudWebhooks(
      call(MANY),
      CLOUD,
      VID,
      devices.id(MANY),
      OLD_CLOUD,
      SECRET,
    );
    expect(done).toEqual([
      'switch.on',
      'switch.off',
      'temperature.change',
      'humidity.change',
      'flood.alarm',
      'flood.alarm_off',
      'smoke.alarm',
      'voltmeter.change',
      'pm1.voltage_change',
      'motion.detected',
    ]);
    expect(await urlsOf(MANY, 'door.opened')).toEqual([[url(OLD_CLOUD, MANY, 'door.opened')]]);
    expect((await hooksOf(MANY)).map((h) => h.event).sort()).toEqual(
      [...done, 'door.opened'].sort(),
    );
  });
});

describe('relay mode', () => {
  const FLOOD_EVENTS = [
    'flood.alarm',
    'flood.alarm_off',
    'flood.cable_unplugged',
    'temperature.change',
  ];
  const relay = (event: string) => relayReportUrl(RELAY_BASE, devices.id(FLOOD), event);

  it('the router relay takes over the cloud’s hooks; hub mode then stays out; back to the cloud', async () => {
    await setHooks(FLOOD, [
      {
        event: 'flood.alarm',
        name: 'alerts',
        urls: [url(CLOUD, FLOOD, 'flood.alarm'), OTHER_HUB, FOREIGN],
      },
      { event: 'devicepower.change', urls: [url(CLOUD, FLOOD, 'devicepower.change')] },
    ]);
    expect(
      await installRelayWebhooks(
        call(FLOOD),
        { relayUrl: RELAY_BASE, cloudBase: CLOUD },
        VID,
        devices.id(FLOOD),
      ),
    ).toEqual(FLOOD_EVENTS);
    // The cloud's URL and another hub's give way. No vid and no k: the relay adds its own.
    expect(relay('flood.alarm')).toBe(
      `http://192.168.8.1:8722/cgi-bin/report?device=${devices.id(FLOOD)}&event=flood.alarm` +
        '&ip=${status.wifi.sta_ip}',
    );
    const hooks = await hooksOf(FLOOD);
    expect(hooks.map((h) => [h.event, h.name, h.urls])).toEqual([
      ['flood.alarm', 'alerts', [relay('flood.alarm'), FOREIGN]],
      ...FLOOD_EVENTS.slice(1).map((e) => [e, 'zorv-local', [relay(e)]]),
    ]);
    expect(hooks.flatMap((h) => h.urls).filter((u) => /[?&](vid|k)=/.test(u))).toEqual([]);

    // The relay's own URLs mark the device as the relay's: hub mode writes nothing.
    const hub = () =>
      installHubWebhooks(
        call(FLOOD),
        { cloudBase: CLOUD, hubBase: HUB },
        VID,
        devices.id(FLOOD),
        SECRET,
      );
    const writes = async () => (await methods(FLOOD)).filter((m) => WRITES.includes(m ?? ''));
    const relayWrites = (await writes()).length;
    expect(await hub()).toEqual([]);
    expect((await writes()).length).toBe(relayWrites);

    // Back to the cloud with the relay URL as the address to replace.
    expect(
      await installCloudWebhooks(call(FLOOD), CLOUD, VID, devices.id(FLOOD), RELAY_BASE, SECRET),
    ).toEqual(FLOOD_EVENTS);
    expect((await hooksOf(FLOOD)).map((h) => [h.event, h.urls])).toEqual([
      ['flood.alarm', [url(CLOUD, FLOOD, 'flood.alarm'), FOREIGN]],
      ...FLOOD_EVENTS.slice(1).map((e) => [e, [url(CLOUD, FLOOD, e)]]),
    ]);
    expect(await hub()).toHaveLength(4);
  });
});

describe('containment', () => {
  const cloudMode = (i: number) =>
    provisionShellyWebhooks(call(i), {
      mode: 'cloud',
      base: CLOUD,
      vid: VID,
      deviceId: devices.id(i),
      secret: SECRET,
    });

  it('a failing Webhook.ListSupported gives [] and writes nothing', async () => {
    expect(await cloudMode(NO_LIST)).toEqual([]);
    expect(await methods(NO_LIST)).toEqual([
      'Webhook.ListSupported',
      'Shelly.GetStatus',
      'Webhook.List',
    ]);
  });

  it('a failing Webhook.List counts as no hooks, so hooks are created', async () => {
    await devices.control.fault({
      device: devices.id(FLOOD),
      method: 'Webhook.List',
      kind: 'error',
      code: -1,
      message: 'busy',
    });
    expect(await cloudMode(FLOOD)).toHaveLength(4);
    expect((await methods(FLOOD)).filter((m) => m === 'Webhook.Create')).toHaveLength(4);
  });

  it('a refused Create (a full table) leaves that event out; the update still counts', async () => {
    await setHooks(FLOOD, [
      { event: 'flood.alarm', urls: [FOREIGN] },
      ...Array.from({ length: 19 }, (_, n) => ({
        event: 'devicepower.change',
        urls: [`http://10.99.1.${n}/x`],
      })),
    ]);
    expect(await cloudMode(FLOOD)).toEqual(['flood.alarm']);
    expect((await methods(FLOOD)).filter((m) => m === 'Webhook.Create')).toHaveLength(3);
  });

  it('a silent device gives [] and nothing rejects', async () => {
    expect(await cloudMode(SILENT)).toEqual([]);
  }, 60_000);
});

it('a protected device with three types and no hooks: six calls, twelve requests', async () => {
  expect(
    await installCloudWebhooks(call(PROTECTED), CLOUD, VID, devices.id(PROTECTED), null, SECRET),
  ).toHaveLength(3);
  const log = (await devices.control.requests()).filter((e) => e.device === devices.id(PROTECTED));
  expect(log.map((e) => `${String(e.id)} ${e.method} ${e.outcome}`)).toEqual(
    [
      'Webhook.ListSupported',
      'Shelly.GetStatus',
      'Webhook.List',
      'Webhook.Create',
      'Webhook.Create',
      'Webhook.Create',
    ].flatMap((m) => [`1 ${m} challenged`, `2 ${m} answered`]),
  );
});
