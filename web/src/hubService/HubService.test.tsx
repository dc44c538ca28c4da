// The Hub Service page against the fake shell: the service manager's six commands answered by a
// small model of the Linux backend, and the hub on this computer answered on the LAN road
// (`lan_http_request`) by a scripted hub.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, type FakeArgs } from '../bridge/testing/fakeShell';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices } from '../core/VehicleManager';
import HubServicePage, { REFRESH_MS } from './HubService';
import { NEEDS_DESKTOP_TEXT } from './serviceStatus';

const { shell } = setupProfile();

const INSTALLED_TEXT = 'The hub service is installed and starting — this page updates itself.';
const OFF_BLOCKED =
  'Stop the hub first, with the button above. Switching this off also stops it, and a running hub must not be stopped by a settings change.';
const START_BLOCKED_OFF =
  'Switch on “Start the hub with this computer” first — starting it is not possible while that is off.';

/** The service manager as the Linux backend answers: its texts, its state, failures on demand. */
const service = {
  installed: false,
  running: false,
  autoStart: true,
  adminPrompt: false,
  /** The next status calls fail with this text. */
  statusFails: '',
  /** Holds `hub_service_start` until released. */
  startHeld: null as Promise<void> | null,
};

function serviceStatus() {
  const startBlocked = !service.installed
    ? 'Install the background service first.'
    : !service.autoStart
      ? START_BLOCKED_OFF
      : '';
  return {
    supported: true,
    installed: service.installed,
    running: service.running,
    auto_start: service.autoStart,
    auto_start_note: service.installed ? 'Off also stops the hub.' : '',
    auto_start_off_blocked: service.running ? OFF_BLOCKED : '',
    start_blocked: startBlocked,
    detail: '',
    admin_prompt: service.adminPrompt,
  };
}

/** The hub on this computer: absent, or its ping, keyed status and log. */
const hub = {
  present: false,
  registered: false,
  status: null as Record<string, unknown> | null,
  statusError: null as { status: number; error: string } | null,
  /** An answer in place of the status's JSON, such as a 204 or a 200 without a body. */
  statusRaw: null as { status: number; body: string } | null,
  logs: { path: '/var/log/zorv-hub.log', lines: '' } as { path: string; lines: string } | Error,
  /** Holds every answer until released. */
  held: null as Promise<void> | null,
};

async function lanAnswer({ url, headers }: FakeArgs) {
  if (hub.held) await hub.held;
  if (!hub.present) return failWith('connect: Connection refused');
  const path = new URL(String(url)).pathname;
  const json = (body: unknown, status = 200) => ({
    status,
    body: JSON.stringify(body),
    headers: { 'content-type': 'application/json' },
  });
  if (path === '/api/hub/ping') return json({ ok: true, registered: hub.registered });
  if (!(headers as Record<string, string> | null)?.['x-zorv-key'])
    return json({ error: 'key' }, 401);
  if (path === '/api/hub/status') {
    if (hub.statusError) return json({ error: hub.statusError.error }, hub.statusError.status);
    if (hub.statusRaw) return { ...hub.statusRaw, headers: {} };
    return json(hub.status);
  }
  if (path === '/api/hub/logs') {
    if (hub.logs instanceof Error) return json({ error: hub.logs.message }, 500);
    return json(hub.logs);
  }
  return json({ error: 'not found' }, 404);
}

const SIGNED = {
  hubId: 'hub_standin01',
  name: 'Hub — this computer',
  registered: true,
  heartbeatSecs: 60,
  version: '2.4.1',
  platform: 'macos-arm64',
  keysSynced: 1,
};

beforeEach(() => {
  Object.assign(service, {
    installed: false,
    running: false,
    autoStart: true,
    adminPrompt: false,
    statusFails: '',
    startHeld: null,
  });
  Object.assign(hub, {
    present: false,
    registered: false,
    status: null,
    statusError: null,
    statusRaw: null,
    logs: { path: '/var/log/zorv-hub.log', lines: '' },
    held: null,
  });
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'member-key');
  setItem('lt_vessel_name', 'Saltire');
  shell.answers({
    hub_service_status: () =>
      service.statusFails ? failWith(service.statusFails) : serviceStatus(),
    hub_service_install: () => {
      Object.assign(service, { installed: true, running: true });
      return INSTALLED_TEXT;
    },
    hub_service_start: async () => {
      if (service.startHeld) await service.startHeld;
      service.running = true;
      return 'Hub service started.';
    },
    hub_service_stop: () => {
      service.running = false;
      return 'Hub service stopped.';
    },
    hub_service_remove: () => {
      Object.assign(service, { installed: false, running: false });
      return 'Hub service stopped and removed.';
    },
    hub_service_set_auto_start: ({ enabled }) => {
      service.autoStart = enabled === true;
      if (!service.autoStart) service.running = false;
      return service.autoStart
        ? 'The hub will start with this computer.'
        : 'The hub will not start with this computer until you switch this back on.';
    },
    lan_http_request: lanAnswer,
  });
});

afterEach(() => {
  vi.useRealTimers();
});

const button = (name: string) => screen.getByRole('button', { name });
const statusCalls = () => shell.callsOf('hub_service_status').length;

async function openPage() {
  const view = render(<HubServicePage onBack={() => {}} />);
  await screen.findByText(/Step 1 —/);
  return view;
}

async function configuration() {
  await openPage();
  fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
}

function section(title: string | RegExp): HTMLElement {
  return screen.getByRole('heading', { name: title }).closest('section') as HTMLElement;
}

describe('the Status tab', () => {
  it('checks first, then takes the service from nothing installed to installed', async () => {
    render(<HubServicePage onBack={() => {}} />);
    expect(screen.getByText('Checking this computer…')).toBeTruthy();
    await screen.findByText('▶ Step 1 — Install the background service');
    expect(screen.getByText('🔒 Step 2 — Sign this hub to Saltire')).toBeTruthy();
    expect(
      screen.getByText(
        'Start the hub first — a hub is signed to its vehicle from the machine it runs on, through the hub itself.',
      ),
    ).toBeTruthy();
    expect(
      screen.getByText('Looked at http://127.0.0.1:8722 — No hub is answering on this computer.'),
    ).toBeTruthy();

    fireEvent.click(button('Install the background service'));
    hub.present = true;
    await screen.findByText(INSTALLED_TEXT);
    await screen.findByText('✅ Step 1 — Install the background service');
    expect(screen.getByText('Installed on this machine.')).toBeTruthy();
    expect(screen.getByText('▶ Step 2 — Sign this hub to Saltire')).toBeTruthy();
    expect((screen.getByLabelText(/Name it/) as HTMLInputElement).value).toBe(
      'Hub — this computer',
    );
  });

  it('a hub signed by its ping whose keyed status fails says so itself, and Try again re-reads', async () => {
    Object.assign(service, { installed: true, running: true });
    Object.assign(hub, {
      present: true,
      registered: true,
      statusError: { status: 500, error: 'no member keys yet' },
    });
    await openPage();
    const step = section(/Step 2/);
    expect(step.textContent).toContain(
      'This hub is signed to the vehicle — it said so itself. What this app could not do is read its details',
    );
    expect(within(step).getByText('is signed').tagName).toBe('STRONG');
    expect(
      within(step).getByText(
        'Asked http://127.0.0.1:8722 — The hub refused: no member keys yet (HTTP 500)',
      ),
    ).toBeTruthy();

    hub.statusError = null;
    hub.status = SIGNED;
    fireEvent.click(within(step).getByRole('button', { name: 'Try again' }));
    await screen.findByText(
      'Hub — this computer is signed to this vehicle and running here (hub_standin01)',
    );
    expect(
      screen.getByText('Reports every 60s · v2.4.1 on macos-arm64 · knows 1 member'),
    ).toBeTruthy();
  });

  it.each([
    ['JSON null', null],
    ['204', { status: 204, body: '' }],
    ['an empty 200', { status: 200, body: '' }],
  ])(
    'a signed hub whose status answer is %s: its status could not be read, and the page stays',
    async (_, raw) => {
      Object.assign(hub, { present: true, registered: true, status: null, statusRaw: raw });
      await openPage();
      expect(
        screen.getByText('Asked http://127.0.0.1:8722 — The hub answered without its status.'),
      ).toBeTruthy();
      fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
      expect((button('Open this hub’s configuration →') as HTMLButtonElement).disabled).toBe(true);
      expect(screen.getByText(/The hub answered without its status\.$/)).toBeTruthy();
    },
  );

  it('a signed hub’s status without some fields shows them as unknown', async () => {
    Object.assign(hub, {
      present: true,
      registered: true,
      status: { hubId: 'hub_standin01', registered: true },
    });
    await openPage();
    expect(
      screen.getByText(
        /^Reports at an unknown interval · version unknown on an unknown platform · ⚠️ has not synced/,
      ),
    ).toBeTruthy();
  });

  it('a signed hub elsewhere: its host, its member count, or the not-synced warning', async () => {
    Object.assign(hub, { present: true, registered: true, status: { ...SIGNED, keysSynced: 3 } });
    await openPage();
    expect(screen.getByText(/knows 3 members$/)).toBeTruthy();
    hub.status = { ...SIGNED, keysSynced: 0 };
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    fireEvent.change(screen.getByLabelText('Host'), { target: { value: '10.1.1.4' } });
    fireEvent.click(button('Use this address'));
    await screen.findByText('Looking for a hub at the new address…');
    fireEvent.click(screen.getByRole('tab', { name: 'Status' }));
    await screen.findByText(
      'Hub — this computer is signed to this vehicle at 10.1.1.4 (hub_standin01)',
    );
    expect(screen.getByText(/⚠️ has not synced this vehicle’s members yet/)).toBeTruthy();
  });

  it.each([
    ['admin', '', true],
    ['coowner', '', false],
    ['co-owner', '', false],
    ['admin', '1', false],
  ])(
    'role %s (owner %s): the sign, re-issue and remove buttons disabled: %s',
    async (role, owner, off) => {
      setItem('lt_my_role', role);
      setItem('lt_is_owner', owner);
      Object.assign(service, { installed: true, running: true });
      hub.present = true;
      const view = await openPage();
      expect((button('Sign this hub to the vehicle') as HTMLButtonElement).disabled).toBe(off);
      view.unmount();
      Object.assign(hub, { registered: true, status: SIGNED });
      await openPage();
      for (const name of ['Re-issue its credential', 'Remove this hub'])
        expect((button(name) as HTMLButtonElement).disabled).toBe(off);
      expect(
        screen.queryByText('Signing or removing a hub needs the vehicle’s owner or a co-owner.') !==
          null,
      ).toBe(off);
    },
  );

  it('words the administrator sentence by the status', async () => {
    const view = await openPage();
    expect(
      screen.getByText(
        'Installing, starting or removing it runs it as your own user’s service: no administrator prompt is needed.',
      ),
    ).toBeTruthy();
    view.unmount();
    service.adminPrompt = true;
    await openPage();
    expect(
      screen.getByText(
        'Installing, starting or removing it raises one administrator prompt. Nothing else here does.',
      ),
    ).toBeTruthy();
  });

  it('keeps one hub record for the hub that reports its id, on every refresh that reads one', async () => {
    setItem(
      'lt_devices',
      JSON.stringify([{ id: 'hub_old', type: 'network_device', hubRole: true, name: 'Old' }]),
    );
    Object.assign(hub, { present: true, registered: true, status: SIGNED });
    await openPage();
    expect(getDevices().map((d) => [d.id, d.name])).toEqual([
      ['hub_standin01', 'Hub — this computer'],
    ]);
    hub.status = { ...SIGNED, name: 'Saloon Mac' };
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    fireEvent.click(button('Use this address'));
    await screen.findByText('Looking for a hub at the new address…');
    await vi.waitFor(() => expect(getDevices()[0]?.name).toBe('Saloon Mac'));
  });

  it('removing the service while signed locks the sign step again after the refresh', async () => {
    Object.assign(service, { installed: true, running: true });
    Object.assign(hub, { present: true, registered: true, status: SIGNED });
    await openPage();
    expect(screen.getByText('✅ Step 2 — Sign this hub to Saltire')).toBeTruthy();
    hub.present = false;
    fireEvent.click(button('Remove the service'));
    await screen.findByText('Hub service stopped and removed.');
    await screen.findByText('🔒 Step 2 — Sign this hub to Saltire');
    expect(screen.getByText('▶ Step 1 — Install the background service')).toBeTruthy();
  });
});

describe('outside the desktop shell', () => {
  it('says the service needs the desktop app, in Step 1 and under Service settings', async () => {
    shell.uninstall();
    await openPage();
    expect(screen.getByText('— Step 1 — Install the background service')).toBeTruthy();
    expect(within(section(/Step 1/)).getByText(NEEDS_DESKTOP_TEXT)).toBeTruthy();
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    expect(within(section('Service settings')).getByText(NEEDS_DESKTOP_TEXT)).toBeTruthy();
  });

  it('an unsupported service without a detail is Windows-first', async () => {
    shell.answer('hub_service_status', { ...serviceStatus(), supported: false, detail: '' });
    await openPage();
    expect(screen.getByText('The background service is Windows-first for now.')).toBeTruthy();
  });
});

describe('the Configuration tab', () => {
  it('stops, switches auto-start off and on, and starts the service', async () => {
    Object.assign(service, { installed: true, running: true });
    await configuration();
    const settings = () => section('Service settings');
    const box = () => within(settings()).getByRole('checkbox') as HTMLInputElement;
    expect(within(settings()).getByText('🟢 Running')).toBeTruthy();
    // On, with the hub running: switching off is blocked.
    expect(box().disabled).toBe(true);
    expect(within(settings()).getByText(`🔒 ${OFF_BLOCKED}`)).toBeTruthy();

    fireEvent.click(button('Stop it'));
    await screen.findByText('Hub service stopped.');
    await within(settings()).findByText('🟡 Installed, not running');
    expect(box().disabled).toBe(false);

    fireEvent.click(box());
    await screen.findByText(
      'The hub will not start with this computer until you switch this back on.',
    );
    await vi.waitFor(() => expect(box().checked).toBe(false));
    expect((button('Start it') as HTMLButtonElement).disabled).toBe(true);
    expect(within(settings()).getByText(START_BLOCKED_OFF)).toBeTruthy();
    expect(shell.callsOf('hub_service_set_auto_start')).toEqual([{ enabled: false }]);

    fireEvent.click(box());
    await screen.findByText('The hub will start with this computer.');
    await vi.waitFor(() => expect((button('Start it') as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(button('Start it'));
    await screen.findByText('Hub service started.');
    await within(settings()).findByText('🟢 Running');
  });

  it('the check box is disabled when not installed, and while an action runs', async () => {
    await configuration();
    const box = within(section('Service settings')).getByRole('checkbox') as HTMLInputElement;
    expect(box.disabled).toBe(true);
    expect(screen.getByText('Install the service first (Status tab).')).toBeTruthy();
    expect(screen.getByText('Install the background service first.')).toBeTruthy();

    Object.assign(service, { installed: true, autoStart: true });
    let release = () => {};
    service.startHeld = new Promise<void>((r) => (release = r));
    fireEvent.click(button('Use this address'));
    await screen.findByText('Looking for a hub at the new address…');
    await within(section('Service settings')).findByText('🟡 Installed, not running');
    fireEvent.click(button('Start it'));
    const busyBox = within(section('Service settings')).getByRole('checkbox') as HTMLInputElement;
    expect(busyBox.disabled).toBe(true);
    expect((button('Use this address') as HTMLButtonElement).disabled).toBe(true);
    release();
    await screen.findByText('Hub service started.');
    expect(busyBox.disabled).toBe(true); // on, and the hub now runs: switching off is blocked
  });

  it('"Use this address" stores the host, and 8722 for a port that is not a number', async () => {
    await configuration();
    fireEvent.change(screen.getByLabelText('Host'), { target: { value: '192.168.8.5' } });
    fireEvent.change(screen.getByLabelText('Port'), { target: { value: 'abc' } });
    fireEvent.click(button('Use this address'));
    await screen.findByText('Looking for a hub at the new address…');
    expect(getItem('lt_hub_host')).toBe('192.168.8.5');
    expect(getItem('lt_hub_port')).toBe('8722');
  });

  it('the hub’s own settings without an id name where the reason is', async () => {
    Object.assign(service, { installed: true, running: true });
    Object.assign(hub, { present: true, registered: true, status: { registered: true } });
    await configuration();
    const own = section('The hub’s own settings');
    expect((within(own).getByRole('button') as HTMLButtonElement).disabled).toBe(true);
    expect(own.textContent).toContain(
      'This hub is signed to the vehicle, but this app could not read its details, so it has no id to open. Step 2 on the Status tab has the reason.',
    );
  });

  describe('recent activity', () => {
    const cases: [string, string | Error, string[], string | null][] = [
      [
        'blank lines and carriage returns',
        'b\r\n\r\na\r\n',
        ['a', 'b'],
        'Newest first · on the hub at /var/log/zorv-hub.log',
      ],
      [
        'nothing written',
        '\n \n',
        [],
        'The hub is running but has not written anything to its log yet.',
      ],
      ['a failure', new Error('disk gone'), [], 'The hub refused: disk gone (HTTP 500)'],
    ];
    it.each(cases)('%s', async (_name, logs, lines, text) => {
      Object.assign(hub, { present: true, registered: true, status: SIGNED });
      hub.logs = logs instanceof Error ? logs : { path: '/var/log/zorv-hub.log', lines: logs };
      await configuration();
      fireEvent.click(button('Show recent activity'));
      expect(screen.getByRole('button', { name: 'Reading…' })).toBeTruthy();
      if (text) await screen.findByText(text);
      const shown = [...document.querySelectorAll('.hub-log > div')].map((d) => d.textContent);
      expect(shown).toEqual(lines);
      expect(button('Refresh')).toBeTruthy();
    });

    it('shows the newest 200 of 250 lines', async () => {
      Object.assign(hub, { present: true, registered: true, status: SIGNED });
      const all = Array.from({ length: 250 }, (_, i) => `line ${i + 1}`);
      hub.logs = { path: '/var/log/zorv-hub.log', lines: all.join('\n') + '\n' };
      await configuration();
      fireEvent.click(button('Show recent activity'));
      await screen.findByText(/^Newest first/);
      const shown = [...document.querySelectorAll('.hub-log > div')].map((d) => d.textContent);
      expect(shown).toHaveLength(200);
      expect(shown[0]).toBe('line 250');
      expect(shown[199]).toBe('line 51');
    });

    it('is not offered before a hub is signed', async () => {
      await configuration();
      expect(screen.queryByText('Recent activity')).toBeNull();
      expect(screen.getByText('Available once a hub is signed to this vehicle.')).toBeTruthy();
    });
  });
});

describe('the refresh', () => {
  it('pauses while an action runs and runs at once after it ends', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    Object.assign(service, { installed: true, running: false });
    await configuration();
    await vi.waitFor(() => expect(statusCalls()).toBe(1));
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS));
    await vi.waitFor(() => expect(statusCalls()).toBe(2));

    let release = () => {};
    service.startHeld = new Promise<void>((r) => (release = r));
    fireEvent.click(button('Start it'));
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS * 3));
    expect(statusCalls()).toBe(2);
    release();
    await screen.findByText('Hub service started.');
    await vi.waitFor(() => expect(statusCalls()).toBe(3));
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS));
    await vi.waitFor(() => expect(statusCalls()).toBe(4));
  });

  it('a failed status call shows its text and the page keeps the hub it read', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    Object.assign(service, { installed: true, running: true });
    Object.assign(hub, { present: true, registered: true, status: SIGNED });
    await openPage();
    service.statusFails = 'service manager unavailable';
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS));
    await within(section(/Step 1/)).findByText('service manager unavailable');
    expect(screen.getByText(/is signed to this vehicle and running here/)).toBeTruthy();
  });

  it('stops at unmount, and a read that ends after it changes nothing', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    Object.assign(hub, { present: true, registered: true, status: SIGNED });
    let release = () => {};
    hub.held = new Promise<void>((r) => (release = r));
    const view = render(<HubServicePage onBack={() => {}} />);
    await vi.waitFor(() => expect(shell.callsOf('lan_http_request')).toHaveLength(1));
    view.unmount();
    expect(vi.getTimerCount()).toBe(0);
    release();
    await act(() => vi.advanceTimersByTimeAsync(REFRESH_MS * 3));
    await vi.waitFor(() => expect(shell.callsOf('lan_http_request')).toHaveLength(2));
    expect(statusCalls()).toBe(1);
    // The hub's id came back after the page had gone: no record was made for it.
    expect(getDevices()).toEqual([]);
  });
});
