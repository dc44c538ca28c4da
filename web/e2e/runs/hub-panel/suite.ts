// The hub card on the vehicle tab and the hub row's panel on the Devices tab, against the hub
// stand-in: what they show, and what the stand-in took (its state and request log). The hub key
// is a fresh random one, given to the stand-in and the profile, never printed.
//
// --e2e-args: the cloud suites' {email, password, uid, vid}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { getDevices } from '../../../src/core/VehicleManager';
import { dispatchSettingsUpdated, emitWindowEvent } from '../../../src/core/windowEvents';
import { args, equal, ok, present, test, until } from '../../harness';
import { standInControl } from '../../standInControl';
import {
  byText,
  clickWhenReady,
  fieldOf,
  shown,
  signInOnVehicle,
  typeInto,
  type CloudArgs,
} from '../hub-setup/wizard';

const a = args<CloudArgs>();
const hub = standInControl('http://127.0.0.1:8723');
const HUB_ID = 'hub_standin01';
const HUB_RECORD = {
  id: HUB_ID,
  type: 'network_device',
  role: 'Hub',
  hubRole: true,
  name: 'Stand-in hub',
  enabled: true,
};
const TOO_OLD =
  'This hub is running a version too old to update itself remotely — update it from the app on its own computer (Hub Service).';

interface Logged {
  method: string;
  path: string;
}

const settingsTabsShown = () => byText('[role="tab"]', 'Vehicle') !== undefined;
const updates = async () =>
  (await hub<{ requests: Logged[] }>('GET', 'requests')).requests.filter(
    (r) => r.method === 'POST' && r.path === '/api/hub/update',
  ).length;

function choose(select: HTMLSelectElement, value: string): void {
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')?.set?.call(select, value);
  select.dispatchEvent(new Event('change', { bubbles: true }));
}

function heartbeatSelect(): HTMLSelectElement {
  const label = present(byText<HTMLLabelElement>('label', 'Heartbeat interval'), 'the label');
  return present(document.getElementById(label.htmlFor), 'the select') as HTMLSelectElement;
}

test('signed in as the owner; the stand-in knows this account’s key and is not signed', async () => {
  await signInOnVehicle(a);
  const key = crypto.randomUUID();
  await hub('POST', 'keys', { add: { tester: key } });
  await hub('POST', 'state', { vid: a.vid, name: 'Stand-in hub', registered: false });
  setItem(`lt_hub_key_${a.vid}`, key);
  setItem('lt_devices', JSON.stringify([HUB_RECORD]));
  const el = document.createElement('div');
  document.body.append(el);
  window.history.replaceState(null, '', `${window.location.pathname}?view=vehicle`);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
});

test(
  'the card: "Start" while unsigned; signed and settings_updated: "Stop" at once; it opens the hub view',
  async () => {
    await until(() => shown('🖥️ Run this device as an always-on hub'), 'the hub card', 60_000);
    await until(() => byText('button', 'Start / Manage Hub Service') !== undefined, 'Start');
    await hub('POST', 'state', { registered: true });
    dispatchSettingsUpdated();
    await until(
      () => byText('button', 'Stop / Manage Hub Service') !== undefined,
      'Stop, well before the 30 s re-check',
      15_000,
    );
    await clickWhenReady('button', 'Stop / Manage Hub Service');
    await until(() => !settingsTabsShown(), 'the hub view in place of the settings');
  },
  { timeoutMs: 120_000 },
);

test(
  'the hub row’s panel answers with the stand-in’s version, platform and heartbeat',
  async () => {
    emitWindowEvent('navigate_view', 'devices');
    await until(settingsTabsShown, 'the settings again');
    await clickWhenReady('[role="tab"]', 'Configuration');
    const row = await (async () => {
      await until(
        () => document.querySelector(`[data-testid="device-row-${HUB_ID}"]`) !== null,
        'the hub row',
      );
      return present(document.querySelector(`[data-testid="device-row-${HUB_ID}"]`), 'row');
    })();
    present(
      row.querySelector<HTMLButtonElement>('button[aria-label="Device Settings"]'),
      '⚙️',
    ).click();
    await until(
      () => shown('🟢 Answering · v2.4.1 on macos-arm64 · reports every 60s'),
      'the answering line',
      30_000,
    );
  },
  { timeoutMs: 90_000 },
);

test('"Every 5 minutes": saved on the hub, and the line reads 300s', async () => {
  await until(() => !heartbeatSelect().disabled, 'the heartbeat choice enabled');
  choose(heartbeatSelect(), '300');
  await until(() => shown('Heartbeat interval saved.'), 'the note');
  const state = await hub<{ heartbeatSecs: number }>('GET', 'state');
  equal(state.heartbeatSecs, 300, 'the stand-in’s heartbeat');
  await until(() => shown('reports every 300s'), 'the line re-read');
});

test('a rename to "Saloon Mac": the hub, the row and the stored record', async () => {
  const field = present(fieldOf('Hub name (how it appears in Connectivity)'), 'the name field');
  typeInto(field, 'Saloon Mac');
  await clickWhenReady('button', 'Save');
  await until(() => shown('Name saved.'), 'the note');
  const state = await hub<{ name: string }>('GET', 'state');
  equal(state.name, 'Saloon Mac', 'the stand-in’s name');
  const row = present(document.querySelector(`[data-testid="device-row-${HUB_ID}"]`), 'row');
  ok(row.textContent?.includes('Saloon Mac') === true, 'the row’s title');
  equal(getDevices().find((d) => d.id === HUB_ID)?.name, 'Saloon Mac', 'the stored record');
});

test(
  'a status answered with 204, then an empty 200: the panel and the card stay, the status unknown',
  async () => {
    const unread = '🟢 Answering · its status is unknown (the hub sent none)';
    for (const mode of ['no-content', 'empty']) {
      await hub('POST', 'state', { statusAnswer: mode });
      // The panel's own re-read comes within 15 s.
      await until(() => shown(unread), `the unknown status (${mode})`, 45_000);
      ok(byText('button', 'Update hub…') !== undefined, `the panel is still there (${mode})`);
      equal(
        heartbeatSelect().selectedOptions[0]?.textContent,
        'Unknown',
        `no heartbeat claimed (${mode})`,
      );
    }
    // The card reads the same answer on the vehicle tab; it stays and keeps its signed state.
    emitWindowEvent('navigate_view', 'vehicle');
    await until(() => shown('🖥️ Run this device as an always-on hub'), 'the hub card', 30_000);
    dispatchSettingsUpdated();
    await until(
      () => byText('button', 'Stop / Manage Hub Service') !== undefined,
      'the card signed by the ping',
      30_000,
    );
    await hub('POST', 'state', { statusAnswer: 'json' });
    emitWindowEvent('navigate_view', 'devices');
    await until(settingsTabsShown, 'the settings again');
    await clickWhenReady('[role="tab"]', 'Configuration');
    await until(
      () => document.querySelector(`[data-testid="device-row-${HUB_ID}"]`) !== null,
      'the hub row',
    );
    if (byText('button', 'Update hub…') === undefined)
      present(
        document
          .querySelector(`[data-testid="device-row-${HUB_ID}"]`)
          ?.querySelector<HTMLButtonElement>('button[aria-label="Device Settings"]'),
        '⚙️',
      ).click();
    await until(() => shown('reports every 300s'), 'the status read again', 45_000);
  },
  { timeoutMs: 240_000 },
);

test('"Update hub…" then "Update hub": started, one POST /api/hub/update', async () => {
  const before = await updates();
  await clickWhenReady('button', 'Update hub…');
  await until(() => shown('The hub installs the newest signed version and restarts.'), 'confirm');
  await clickWhenReady('button', 'Update hub');
  await until(
    () => shown('Update started — the hub is installing it and will restart.'),
    'the started note',
  );
  equal((await updates()) - before, 1, 'update requests');
});

test('an old hub answers 404: the too-old text', async () => {
  await hub('POST', 'state', { oldHub: true });
  await clickWhenReady('button', 'Update hub…');
  await clickWhenReady('button', 'Update hub');
  await until(() => shown(TOO_OLD), 'the too-old note');
  ok(!shown('That hub does not offer this'), 'not the general 404 text');
});

test('"Hub Service (install, start, sign) →" shows the hub view', async () => {
  await clickWhenReady('button', 'Hub Service (install, start, sign) →');
  await until(() => !settingsTabsShown(), 'the hub view');
});
