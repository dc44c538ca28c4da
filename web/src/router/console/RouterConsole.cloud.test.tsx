// The router console with the real drivers against the router stand-ins (through routedFetch
// and the real lan_http_request), and the credentials against the cloud stand-in: the password
// prompt per vendor, the sections' writes as the router logs them, and their read-backs.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useEffect, useState } from 'react';
import { beforeEach, describe, expect, it } from 'vitest';
import { getItem, setItem } from '../../core/profileStorage';
import { setupCloudStandIn, signIn, testbed } from '../../core/testing/cloudStandIn';
import { ownerMerge } from '../../core/testing/firebaseSession';
import { setupProfile } from '../../core/testing/profileFixture';
import { readRouterCredentialsLocal, saveRouterCredentials } from '../../core/vehicleSecretsClient';
import type { DeviceRecord } from '../../core/VehicleManager';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { setupGlinetStandIn } from '../../test/glinetStandIn';
import { setupRestStandIn } from '../../test/restStandIn';
import { clearGlinetSession } from '../glinet';
import { buildRouterBackup, saveRouterBackup } from '../routerBackup';
import { RouterConsole } from './RouterConsole';

const { shell } = setupProfile();
setupCloudStandIn();
beforeEach(() => answerLanHttpNatively(shell));

const GLINET_PASSWORD = 'Quay-Side-77';
const PEPLINK_PASSWORD = 'Pep «wave» 9';
const glinet = setupGlinetStandIn([{ password: GLINET_PASSWORD }]);
const peplink = setupRestStandIn('peplink', '127.0.0.3', { password: PEPLINK_PASSWORD });

const VID = 'v_console1';
const GL_ID = 'tqm_net_0a1b2c3d4e5f';
const PEP_ID = 'tqm_net_5f4e3d2c1b0a';

const shown = { devices: [] as DeviceRecord[] };
let glRouter: DeviceRecord;
let pepRouter: DeviceRecord;
let owner: Awaited<ReturnType<typeof signIn>>;

beforeEach(async () => {
  clearGlinetSession(glinet.base(0));
  owner = await signIn();
  await ownerMerge(`vehicles/${VID}`, { owner: owner.uid, allowedUsers: [owner.uid] });
  setItem('lt_active_vehicle_id', VID);
  glRouter = { id: GL_ID, type: 'network_device', name: 'Travel router', ...glinet.device(0) };
  pepRouter = { id: PEP_ID, type: 'network_device', name: 'Bridge router', ...peplink.device() };
});

function Host({ initial }: { initial: DeviceRecord[] }) {
  const [list, setList] = useState(initial);
  useEffect(() => {
    shown.devices = list;
  });
  return (
    <RouterConsole
      device={list[0] as DeviceRecord}
      devices={list}
      setDevices={(update) => setList((d) => update(d))}
    />
  );
}

const mount = (router: DeviceRecord) => render(<Host initial={[router]} />);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const open = (title: string) =>
  fireEvent.click(screen.getByRole('button', { name: new RegExp(`^\\S+ ${title}`) }));
const waitMessage = (text: string, timeout = 15_000) =>
  waitFor(() => expect(screen.queryByTestId('router-message')?.textContent).toBe(text), {
    timeout,
  });
const dialog = () => screen.getByRole('dialog');
const callsTo = async (method: string) =>
  (await glinet.control.requests()).filter((e) => e.method === method);
const verify = (password: string) => {
  fireEvent.change(screen.getByLabelText('Router admin password'), {
    target: { value: password },
  });
  fireEvent.click(button('Verify & save'));
};

describe('password prompt', () => {
  it('asks first, refuses a wrong password and stores a right one as root on GL.iNet', async () => {
    mount(glRouter);
    fireEvent.click(button('🔄 Refresh status'));
    await waitMessage('The router password is needed.');
    expect(await glinet.control.requests()).toEqual([]);
    verify('not-it');
    await waitMessage('That password was refused by the router.');
    expect(screen.getByLabelText('Router admin password')).toBeTruthy();
    verify(GLINET_PASSWORD);
    await waitMessage('Password verified and saved.');
    expect(readRouterCredentialsLocal(GL_ID)).toEqual({
      username: 'root',
      password: GLINET_PASSWORD,
    });
    fireEvent.click(button('🔄 Refresh status'));
    await waitMessage('Status updated.');
  });

  it('keeps a Peplink router signing in after its password is verified', async () => {
    mount(pepRouter);
    fireEvent.click(button('🔑 Update router password'));
    verify(PEPLINK_PASSWORD);
    await waitMessage('Password verified and saved.');
    expect(readRouterCredentialsLocal(PEP_ID)).toEqual({ password: PEPLINK_PASSWORD });
    fireEvent.click(button('🔄 Refresh status'));
    await waitMessage('Status updated.');
  });
});

describe('capabilities', () => {
  it('shows a Peplink router only its status, prompt, data plan with data use and backup', async () => {
    mount(pepRouter);
    const titles = screen
      .getAllByRole('button')
      .filter((b) => b.hasAttribute('aria-expanded'))
      .map((b) => b.textContent ?? '');
    expect(titles).toEqual([
      expect.stringMatching(/^📡 Cellular/),
      expect.stringMatching(/^💾 Configuration backup/),
    ]);
    expect(screen.queryByRole('button', { name: '🔁 Reboot router' })).toBeNull();
    open('Cellular');
    expect(screen.getByLabelText('Data plan (GB / month)')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Apply APN…' })).toBeNull();
  });
});

describe('the configuration backup', () => {
  it('opening the console brings in the vehicle’s backup from another computer and seeds this one’s once', async () => {
    // Another computer of the vehicle captured this router's network.
    const remote = buildRouterBackup(
      { deviceId: PEP_ID, model: 'MAX BR1', lan: { ip: '192.168.50.1' } },
      Date.now() - 60_000,
    );
    const put = await testbed.cloud('/api/routerbackup', {
      token: owner.idToken,
      body: { vid: VID, deviceId: PEP_ID, backup: JSON.stringify(remote) },
    });
    expect(put.status).toBe(200);
    // This computer holds a backup of another of the vehicle's routers, from before it had one.
    setItem('lt_devices', JSON.stringify([pepRouter, glRouter]));
    saveRouterBackup(buildRouterBackup({ deviceId: GL_ID, lan: { ip: '192.168.8.1' } }, 1000));

    mount(pepRouter);
    open('Configuration backup');
    await screen.findByText('LAN address: 192.168.50.1', undefined, { timeout: 15_000 });
    expect(screen.getByText(/^Captured .* from MAX BR1\.$/)).toBeTruthy();
    await waitFor(() => expect(getItem(`sh_backups_seeded_${VID}`)).toBe('1'), {
      timeout: 15_000,
    });
    const r = await testbed.cloud(`/api/routerbackup?vid=${VID}`, { token: owner.idToken });
    const held = (r.body as { backups: Record<string, string> }).backups;
    expect(Object.keys(held).sort()).toEqual([GL_ID, PEP_ID].sort());
    expect(JSON.parse(held[GL_ID] ?? 'null')).toMatchObject({ lan: { ip: '192.168.8.1' } });
  });
});

describe('GL.iNet sections', () => {
  beforeEach(async () => {
    expect(
      await saveRouterCredentials(GL_ID, { username: 'root', password: GLINET_PASSWORD }),
    ).toBe(true);
  });

  it('loads Wi-Fi and Network and applies a channel change, read back after the restart', async () => {
    mount(glRouter);
    open('Wi-Fi');
    await waitMessage('Wi-Fi loaded from the router.');
    open('Network');
    await waitMessage('Network settings loaded from the router.');
    expect((screen.getByLabelText('Router IP') as HTMLInputElement).value).toBe('192.168.8.1');
    fireEvent.change(screen.getAllByLabelText('Channel')[0] as HTMLElement, {
      target: { value: '11' },
    });
    await waitMessage('Wi-Fi updated.');
    const state = await glinet.control.state();
    expect(state.wifi.res[0].channel).toBe(11);
    const writes = await callsTo('wifi.set_config');
    expect(writes.map((w) => (w.params as unknown[])[3])).toEqual([
      { device: 'radio0', channel: 11 },
    ]);
    // The read-back came after the 2 s the radio needs.
    const reads = await callsTo('wifi.get_config');
    expect((reads.at(-1)?.at ?? 0) - (writes[0]?.at ?? 0)).toBeGreaterThanOrEqual(1900);
  });

  it.each<[string, () => void, string]>([
    [
      'only the hidden flag',
      () =>
        fireEvent.click(
          within(document.querySelector('[data-iface="wlan1"]') as HTMLElement).getByLabelText(
            'Hidden',
          ),
        ),
      'Sent, but the router did not answer the read-back; reload in a moment to confirm.',
    ],
    [
      'a renamed main network',
      () => {
        fireEvent.change(screen.getByLabelText('Network name of wlan0'), {
          target: { value: 'Berth-Renamed' },
        });
        fireEvent.click(
          within(document.querySelector('[data-iface="wlan0"]') as HTMLElement).getByRole(
            'button',
            { name: 'Apply…' },
          ),
        );
        fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, apply' }));
      },
      'Sent. The Wi-Fi restarted, so this app may have lost its connection — rejoin the network and reload.',
    ],
  ])('reports a failed Wi-Fi read-back after %s', async (_, change, text) => {
    mount(glRouter);
    open('Wi-Fi');
    await waitMessage('Wi-Fi loaded from the router.');
    await glinet.control.fault({ method: 'wifi.get_config', close: true, times: 1 });
    change();
    await waitMessage(text);
  });

  it('applies a carrier preset and reads the APN back', async () => {
    mount(glRouter);
    open('Cellular');
    await waitMessage('APN loaded from the router.');
    fireEvent.change(screen.getByLabelText('Carrier preset'), { target: { value: 'tmobile' } });
    fireEvent.click(button('Apply APN…'));
    fireEvent.click(
      within(dialog()).getByRole('button', { name: 'Yes, apply “fast.t-mobile.com”' }),
    );
    await waitMessage('Applied — the router reports APN “fast.t-mobile.com”.');
    const state = await glinet.control.state();
    expect(state.apn).toMatchObject({ apn: 'fast.t-mobile.com', auth: 'NONE' });
  });

  it('moves the LAN and the record with it', async () => {
    mount(glRouter);
    open('Network');
    await waitMessage('Network settings loaded from the router.');
    fireEvent.change(screen.getByLabelText('Router IP'), { target: { value: '10.0.0.1' } });
    fireEvent.change(screen.getByLabelText('DHCP pool start'), { target: { value: '10.0.0.100' } });
    fireEvent.change(screen.getByLabelText('DHCP pool end'), { target: { value: '10.0.0.249' } });
    fireEvent.click(button('Apply LAN change…'));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes, move to 10.0.0.1' }));
    await waitMessage(
      'LAN change sent. The router is moving to 10.0.0.1 — your device will get a new address from it shortly (rejoin its network if needed), then reload to verify.',
    );
    // The host's copy of the list follows in its effect, a moment after the render.
    await waitFor(() => expect(shown.devices[0]?.netHost).toBe('10.0.0.1'));
    const state = await glinet.control.state();
    expect(state.lanConfigs[0]).toMatchObject({ ip: '10.0.0.1', start: '10.0.0.100' });
  });

  it.each<[string, string]>([
    ['an open network', 'Fuel Dock Free'],
    ['a saved secured network', 'Marina'],
  ])('joins %s without sending a key', async (_, ssid) => {
    await glinet.control.setState({ connectMs: 0 });
    mount(glRouter);
    open('Internet source');
    // The section's load ends with the policy read.
    await waitFor(async () => expect(await callsTo('repeater.get_config')).toHaveLength(1), {
      timeout: 15_000,
    });
    await waitFor(() => expect(button('🔍 Scan for networks').disabled).toBe(false));
    fireEvent.click(button('🔍 Scan for networks'));
    const row = await waitFor(
      () => {
        const found = document.querySelector(`[data-ssid="${ssid}"]`);
        expect(found).toBeTruthy();
        return found as HTMLElement;
      },
      { timeout: 15_000 },
    );
    fireEvent.click(within(row).getByRole('button', { name: 'Connect…' }));
    expect(screen.queryByLabelText('Wi-Fi password')).toBeNull();
    fireEvent.click(within(dialog()).getByRole('button', { name: `Connect to ${ssid}` }));
    await waitMessage(
      `Connected to ${ssid} — the router is using it for internet instead of cellular.`,
    );
    const joins = await callsTo('repeater.connect');
    expect(joins).toHaveLength(1);
    const args = (joins[0]?.params as unknown[])[3] as Record<string, unknown>;
    expect(args.ssid).toBe(ssid);
    expect(args).not.toHaveProperty('key');
  });
});
