// The Fresh Water page in the real program on the local deployment, signed in as the seeded dev
// account, whose vehicle gets a valve and a hub record here. The hub stand-in runs on this side's
// loopback, the gateway stand-in on the lan side of the harness pair. The suite watches and
// drives the valve through the hub and, with the hub switched off, through the gateway; asks the
// runner for a flood report from the lan side while Settings shows; and runs the valve's health
// checks against the gateway.
//
// --e2e-args: the cloud suite's {email, password, uid, vid, firestore, projectId} and
// {gateway, gatewayControl, gatewayId, hubControl, valveId}. The suite prints
// "fresh-water: send the flood report" when the runner is to send it.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { invokeNative } from '../../../src/bridge/linktapHttp';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { emitWindowEvent } from '../../../src/core/windowEvents';
import { linktapHealthChecks } from '../../../src/valve/linktapHealthChecks';
import { seedVehicleDoc, type CloudArgs } from '../../cloudPage';
import { args, equal, note, ok, present, same, takeOverPage, test, until } from '../../harness';

interface Args extends CloudArgs {
  gateway: string;
  gatewayControl: string;
  gatewayId: string;
  hubControl: string;
  valveId: string;
}

const a = args<Args>();
const VALVE = {
  id: 'tqm_lt_e2efresh1',
  type: 'linktap_valve',
  name: 'Fresh water',
  enabled: true,
  linktapGatewayId: a.gatewayId,
  linktapDeviceId: a.valveId,
  normalRunDaily: false,
  normalRunHours: 0,
  normalRunMinutes: 10,
  normalRunVolumeL: 379,
  normalRunAutoRestart: false,
};
const HUB = {
  id: 'hub_e2efresh',
  type: 'network_device',
  name: 'Hub',
  role: 'Hub',
  hubRole: true,
  netAgentEnrolled: true,
  enabled: true,
};

interface LanAnswer {
  status: number;
  body: string;
}

// The stand-ins' control APIs, through the program's own LAN command (the page's policy allows
// no plain-http source but the cloud stand-ins).
async function control(url: string, body?: unknown): Promise<unknown> {
  const res = await invokeNative<LanAnswer>('lan_http_request', {
    url,
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? null : JSON.stringify(body),
    timeoutMs: 10000,
  });
  if (res.status !== 200) throw new Error(`${url}: HTTP ${res.status} ${res.body}`);
  return JSON.parse(res.body) as unknown;
}

interface HubLogEntry {
  method: string;
  path: string;
  body: Record<string, unknown> | null;
}

async function valveCommands(): Promise<Record<string, unknown>[]> {
  const { requests } = (await control(`${a.hubControl}/__testbed/requests`)) as {
    requests: HubLogEntry[];
  };
  return requests
    .filter((r) => r.method === 'POST' && r.path === '/api/hub/linktap/valve' && r.body)
    .map((r) => r.body as Record<string, unknown>);
}

async function gatewayBodies(): Promise<string[]> {
  const { requests } = (await control(`${a.gatewayControl}/__testbed/requests`)) as {
    requests: { raw: string }[];
  };
  return requests.map((r) => r.raw.slice(r.raw.indexOf('\r\n\r\n') + 4));
}

async function waitFor<T>(
  what: string,
  read: () => Promise<T>,
  done: (v: T) => boolean,
  ms = 20000,
) {
  const end = Date.now() + ms;
  let last: T = await read();
  while (!done(last)) {
    if (Date.now() > end) {
      throw new Error(`gave up waiting for ${what}: ${JSON.stringify(last)}; ${panelState()}`);
    }
    await new Promise((r) => setTimeout(r, 250));
    last = await read();
  }
  return last;
}

const panel = () => document.querySelector<HTMLElement>(`[data-testid="valve-panel-${VALVE.id}"]`);
const testText = (id: string) =>
  panel()?.querySelector(`[data-testid="${id}"]`)?.textContent?.trim() ?? '';
function button(text: string): HTMLButtonElement | undefined {
  return [...(panel()?.querySelectorAll('button') ?? [])].find(
    (b) => b.textContent?.trim() === text,
  );
}
// What the panel shows and logged last, for the reason of a failed wait.
function panelState(): string {
  const log = panel()?.querySelector('[aria-label="Event Sentry Log"]')?.textContent ?? '';
  const buttons = [...(panel()?.querySelectorAll('button') ?? [])]
    .map((b) => `${b.textContent?.trim()}${b.disabled ? ' (disabled)' : ''}`)
    .join(' | ');
  return `panel: ${testText('valve-connection')} ${testText('valve-status')}; buttons: ${buttons}; log: ${log.slice(0, 600)}`;
}

async function untilShown(condition: () => boolean, what: string, ms?: number): Promise<void> {
  try {
    await until(condition, what, ms);
  } catch (e) {
    throw new Error(`${e instanceof Error ? e.message : String(e)}; ${panelState()}`);
  }
}

const visible = (el: Element | null | undefined) =>
  !!el && (el as HTMLElement).getBoundingClientRect().width > 0;

// The vehicle document the account opens: its valve, its hub and the gateway's address.
const seedVehicle = () =>
  seedVehicleDoc(a, {
    lt_devices: JSON.stringify([HUB, VALVE]),
    lt_gateway_ip: a.gateway,
    lt_gateway_id: a.gatewayId,
  });

test(
  'the Fresh Water page shows the valve with live state from the hub',
  async () => {
    await takeOverPage();
    localStorage.clear();
    sessionStorage.clear();
    await seedVehicle();
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setItem('lt_data_owner_uid', a.uid);
    setItem('lt_is_local_polling', 'true');
    setItem('lt_is_cloud_polling', 'true');
    window.history.replaceState(null, '', `${window.location.pathname}?view=fresh_water`);
    const el = document.createElement('div');
    document.body.append(el);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));

    await untilShown(() => panel() !== null, 'the valve panel', 30000);
    ok(
      [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Fresh Water Systems'),
      'the heading',
    );
    await untilShown(
      () => testText('valve-connection') === 'CLOUD & LOCAL CONNECTED',
      'both roads',
      20000,
    );
    equal(testText('valve-link'), 'LINK OK (85%)', 'the link');
    equal(testText('valve-status'), 'CLOSED (SECURE)', 'the valve status');
    ok(
      testText('valve-refresh').startsWith('Data refreshed every 5s (local)'),
      `the refresh line: ${testText('valve-refresh')}`,
    );
  },
  { timeoutMs: 60000 },
);

test(
  '"▶ START NORMAL RUN" opens through the hub with the profile, then the run shows',
  async () => {
    const before = (await valveCommands()).length;
    present(button('▶ START NORMAL RUN'), 'the start button').click();
    await untilShown(() => button('⏳ STARTING...')?.disabled === true, '"⏳ STARTING..."', 1000);
    const commands = await waitFor('the open', valveCommands, (c) => c.length > before);
    same(
      commands.slice(before),
      // 379 L read as 100 gal (imperial, the vehicle's unit), which runs as 378.54 L.
      [{ devId: a.valveId, action: 'open', durationSecs: 600, volumeCapL: 379, mode: 'normal' }],
      'the open the hub got',
    );
    await untilShown(
      () => button('🛑 STOP CURRENT CYCLE FIRST')?.disabled === true,
      'the watering state',
      20000,
    );
    equal(testText('valve-status'), 'OPEN (WATERING)', 'the valve status');
    ok(panel()?.querySelector('[aria-label="Active Run Progress"]'), 'Active Run Progress shows');
  },
  { timeoutMs: 40000 },
);

test(
  '"Stop Water (Close Valve)" closes through the hub',
  async () => {
    const before = (await valveCommands()).length;
    present(button('🛑 Stop Water (Close Valve)'), 'the stop button').click();
    const commands = await waitFor('the close', valveCommands, (c) => c.length > before);
    same(commands.slice(before), [{ devId: a.valveId, action: 'close' }], 'the close the hub got');
    await untilShown(
      () => testText('valve-status') === 'CLOSED (SECURE)',
      'the closed valve',
      20000,
    );
  },
  { timeoutMs: 40000 },
);

test(
  'with the hub off, the close reaches the gateway as exactly its cmd 7',
  async () => {
    await control(`${a.hubControl}/__testbed/network`, { lan: 'off' });
    try {
      const before = (await gatewayBodies()).length;
      await untilShown(
        () => button('🛑 Stop Water (Close Valve)')?.disabled === false,
        'the stop',
        10000,
      );
      present(button('🛑 Stop Water (Close Valve)'), 'the stop button').click();
      const bodies = await waitFor('the gateway close', gatewayBodies, (b) => b.length > before);
      same(
        bodies.slice(before),
        [JSON.stringify({ cmd: 7, gw_id: a.gatewayId, dev_id: a.valveId })],
        'the gateway got',
      );
    } finally {
      await control(`${a.hubControl}/__testbed/network`, { lan: 'up' });
    }
  },
  { timeoutMs: 40000 },
);

test(
  'a flood report from the lan side closes through the hub while Settings shows, and the notice shows over it',
  async () => {
    await untilShown(
      () => testText('valve-connection') === 'CLOUD & LOCAL CONNECTED',
      'the hub again',
      20000,
    );
    emitWindowEvent('navigate_view', 'settings');
    await untilShown(
      () => [...document.querySelectorAll('[role="tab"]')].some((t) => t.textContent === 'Vehicle'),
      'the Settings page',
      60_000,
    );
    const systems = present(document.querySelector<HTMLElement>('.systems-view'), 'systems view');
    ok(systems.hidden, 'the systems view is hidden behind Settings');
    const before = (await valveCommands()).length;
    note('fresh-water: send the flood report');
    // The report leaves from the lan side only once the runner has read the line above and
    // started its sender there, which takes many seconds on a loaded machine.
    const commands = await waitFor(
      'the flood close',
      valveCommands,
      (c) => c.length > before,
      90_000,
    );
    same(commands.slice(before), [{ devId: a.valveId, action: 'close' }], 'the close the hub got');
    const notice = present(
      [...document.querySelectorAll('[role="alertdialog"]')].find((d) =>
        d.textContent?.includes('Flood Detected!'),
      ),
      'the flood notice',
    );
    ok(visible(notice), 'the notice is on screen');
    ok(!systems.contains(notice), 'the notice lies outside the hidden systems view');
    ok(systems.hidden, 'Settings still shows');
    const ack = present(
      [...notice.querySelectorAll('button')].find(
        (b) => b.textContent === 'Acknowledge & Silence Alarm',
      ),
      'the acknowledge button',
    );
    ack.click();
    await untilShown(() => !notice.isConnected, 'the notice to go');
  },
  // Its waits together: the hub again, the Settings page's first load, the report's road.
  { timeoutMs: 240_000 },
);

test(
  'linktapHealthChecks scans the gateway: reachable, then not when it is stopped',
  async () => {
    const settings = { gatewayIp: a.gateway, gatewayId: a.gatewayId };
    const context = { signedIn: true, localDeviceHttp: true, scan: true };
    same(
      await linktapHealthChecks(VALVE, settings, context),
      [
        {
          severity: 'ok',
          title: 'Local gateway reachable',
          detail: `Reached the LinkTap gateway at ${a.gateway} — the on-LAN fast path is available.`,
        },
      ],
      'the findings with the gateway up',
    );
    const before = await gatewayBodies();
    equal(
      before.at(-1),
      JSON.stringify({ cmd: 3, gw_id: a.gatewayId, dev_id: a.valveId }),
      'the probe body',
    );
    await control(`${a.gatewayControl}/__testbed/reply`, { mode: 'not-listening' });
    try {
      same(
        await linktapHealthChecks(VALVE, settings, context),
        [
          {
            severity: 'warn',
            title: 'Local gateway not reachable',
            detail: `Couldn't reach the gateway at ${a.gateway}. Cloud control still works; check you're on the boat's network for the faster local path.`,
          },
        ],
        'the findings with the gateway stopped',
      );
    } finally {
      await control(`${a.gatewayControl}/__testbed/reset`, {});
    }
  },
  { timeoutMs: 30000 },
);
