// The Shelly pages of the real program's app root, signed in as the seeded dev account, whose
// vehicle gets a flood sensor (10.213.0.8) and a switch (10.213.0.9) on the Shelly stand-in.
// The Flood page reads the sensor and points its local hook at the program's listener; the
// stand-in then turns wet and fires its alarm through that hook, and the card follows the
// listener's local event without a reload. The Control page switches the relay on.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, firestore, projectId}, and
// {shellyControl, appIp, floodId, switchId, flood, switch: the devices' ids and addresses}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { listenNative } from '../../../src/bridge/linktapHttp';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { emitWindowEvent, onWindowEvent } from '../../../src/core/windowEvents';
import { seedVehicleDoc, type CloudArgs } from '../../cloudPage';
import { standInControl } from '../../standInControl';
import { args, equal, ok, present, sleep, takeOverPage, test, until } from '../../harness';

interface Args extends CloudArgs {
  shellyControl: string;
  appIp: string;
  floodId: string;
  switchId: string;
  flood: string;
  switch: string;
}

const a = args<Args>();
const FLOOD = {
  id: 'tqm_sh_e2epgfld',
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  name: 'Bilge',
  enabled: true,
  shellyDeviceId: a.floodId,
  localIp: a.flood,
};
const SWITCH = {
  id: 'tqm_sh_e2epgsw1',
  type: 'shelly_sensor',
  role: 'Switch',
  name: 'Deck lights',
  enabled: true,
  shellyDeviceId: a.switchId,
  localIp: a.switch,
};

const control = standInControl(a.shellyControl);

interface DeviceState {
  id: string;
  hooks: { event: string; urls: string[] }[];
  status: Record<string, { output?: unknown }>;
}

async function deviceState(id: string): Promise<DeviceState> {
  const { devices } = await control<{ devices: DeviceState[] }>('GET', 'state');
  return present(
    devices.find((d) => d.id === id),
    `the stand-in's ${id}`,
  );
}

const card = (id: string) =>
  document.querySelector<HTMLElement>(`[data-testid="shelly-card-${id}"]`);
const cardText = (id: string) => card(id)?.textContent ?? '';

// Waits have room for a machine several times slower than an idle one; each case's own limit
// is the backstop.
const WAIT_MS = 60_000;

async function untilCard(
  id: string,
  condition: (text: string) => boolean,
  what: string,
  ms = WAIT_MS,
) {
  try {
    await until(() => condition(cardText(id)), what, ms);
  } catch (e) {
    throw new Error(
      `${e instanceof Error ? e.message : String(e)}; the card shows: ${cardText(id)}`,
    );
  }
}

const listenerUrl = (u: string) => u.startsWith(`http://${a.appIp}:3030/api/shelly?`);

test(
  'the Flood page (?view=high_water) reads the sensor: local and dry',
  async () => {
    await takeOverPage();
    localStorage.clear();
    const devices = JSON.stringify([FLOOD, SWITCH]);
    await seedVehicleDoc(a, { lt_devices: devices });
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setItem('lt_data_owner_uid', a.uid);
    setItem('lt_vehicles', JSON.stringify({ [a.vid]: { id: a.vid, config: {} } }));
    setItem('lt_active_vehicle_id', a.vid);
    setItem('lt_devices', devices);
    window.history.replaceState(null, '', `${window.location.pathname}?view=high_water`);
    const el = document.createElement('div');
    document.body.append(el);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));

    await untilCard(FLOOD.id, (t) => t.includes('✅ DRY (SAFE)'), 'the dry reading');
    ok(cardText(FLOOD.id).includes('🏠 LOCAL'), `the local source: ${cardText(FLOOD.id)}`);
    ok(
      [...document.querySelectorAll('h2')].some(
        (h) => h.textContent === 'High Water / Flood Sensors',
      ),
      'the Flood page’s title',
    );
  },
  { timeoutMs: 240_000 },
);

test(
  'a flood alarm through the local hook the mount read wrote turns the card wet, without a reload',
  async () => {
    const shown = present(card(FLOOD.id), 'the flood card');
    const hooked = async () =>
      (await deviceState(a.floodId)).hooks.some(
        (h) => h.event === 'flood.alarm' && h.urls.some(listenerUrl),
      );
    const end = Date.now() + WAIT_MS;
    while (!(await hooked())) {
      if (Date.now() > end) throw new Error('the flood.alarm hook never named the listener');
      await sleep(250);
    }
    const localEvents: unknown[] = [];
    const announced: unknown[] = [];
    const stopNative = await listenNative('shelly-local-event', (e) => localEvents.push(e.payload));
    const stopWindow = onWindowEvent('shelly_status', (d) => announced.push(d.deviceId));
    try {
      await control('POST', 'state', {
        device: a.floodId,
        status: { 'flood:0': { id: 0, alarm: true, mute: false } },
      });
      // The listener takes the report once the app root has handed it the webhook secret.
      let status: number | undefined;
      const until200 = Date.now() + WAIT_MS;
      while (status !== 200 && Date.now() < until200) {
        const { results } = await control<{ results: { url: string; status?: number }[] }>(
          'POST',
          'emit',
          { device: a.floodId, event: 'flood.alarm', values: {} },
        );
        status = results.find((r) => listenerUrl(r.url))?.status;
        if (status !== 200) await sleep(500);
      }
      equal(status, 200, 'the listener’s answer to the alarm');
      await untilCard(FLOOD.id, (t) => t.includes('🚨 FLOOD DETECTED'), 'the wet reading');
      ok(/Wet since \d/.test(cardText(FLOOD.id)), `"Wet since": ${cardText(FLOOD.id)}`);
      ok(
        localEvents.some((p) => (p as { device?: string }).device === a.floodId),
        'the listener’s shelly-local-event for the sensor',
      );
      ok(announced.includes(a.floodId), 'the shelly_status announcement for the sensor');
      equal(card(FLOOD.id), shown, 'the same card, still mounted');
    } finally {
      stopNative();
      stopWindow();
    }
  },
  { timeoutMs: 240_000 },
);

test(
  'on the Control page (?view=switches) "Turn on" switches the relay on',
  async () => {
    emitWindowEvent('navigate_view', 'switches');
    await untilCard(SWITCH.id, (t) => t.includes('⚪ OFF'), 'the switch read as off');
    const button = [...(card(SWITCH.id)?.querySelectorAll('button') ?? [])].find(
      (b) => b.textContent === 'Turn on',
    );
    await until(() => button?.disabled === false, 'an enabled "Turn on"', WAIT_MS);
    present(button, '"Turn on"').click();
    await untilCard(SWITCH.id, (t) => t.includes('🔌 ON'), 'the switch read as on');
    equal((await deviceState(a.switchId)).status['switch:0']?.output, true, 'the relay output');
  },
  { timeoutMs: 240_000 },
);
