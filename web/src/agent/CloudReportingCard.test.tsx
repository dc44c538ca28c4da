// The router's Cloud reporting card over the real enrolment, credentials and installer clients:
// the cloud answered by a fetch table, the installer by the fake shell, the device list held as
// the settings page holds it.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { failWith } from '../bridge/testing/fakeShell';
import { setIdTokenSource } from '../core/cloudAuth';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import type { SetDevices } from '../devices';
import {
  CloudReportingCard,
  CONNECT_FAILED_TEXT,
  INSTALLED_TEXT,
  KEY_ISSUED_TEXT,
  MANUAL_WARNING_TEXT,
  REVOKED_TEXT,
} from './CloudReportingCard';
import { PLACEHOLDER_NOTE } from './manualInstall';
import { cloudFetch, type CloudAnswer } from './testing/cloudFetch';

// The agent's report base is a deployment setting of its own, apart from the cloud API base.
vi.mock('../bridge/deployment', async (original) => ({
  ...(await original<typeof import('../bridge/deployment')>()),
  agentCloudBase: 'https://agent.example.test:8788',
}));

const { shell, keyring } = setupProfile();
const VID = 'v_card00001';
const ROUTER: DeviceRecord = {
  id: 'tqm_net_0a1b2c3d4e5f',
  type: 'network_device',
  name: 'Travel router',
  netHost: '10.213.0.7',
};
const TOKEN = 'tok-visit-1';

let table: Record<string, CloudAnswer>;
let seen: ReturnType<typeof cloudFetch>['seen'];

function Host() {
  const [devices, setState] = useState(getDevices);
  const setDevices: SetDevices = (change) => {
    const next = change(getDevices());
    saveDevices(next);
    setState(next);
  };
  const device = devices.find((d) => d.id === ROUTER.id) as DeviceRecord;
  return <CloudReportingCard device={device} devices={devices} setDevices={setDevices} />;
}

function mount(record: Partial<DeviceRecord> = {}) {
  saveDevices([{ ...ROUTER, ...record }]);
  return render(<Host />);
}

const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const stored = () => getDevices()[0] as DeviceRecord;
const box = (label: string) => (screen.getByLabelText(label) as HTMLTextAreaElement).value;

beforeEach(() => {
  setItem('lt_active_vehicle_id', VID);
  setIdTokenSource(() => 'id-token');
  table = {
    'POST /api/agent/enroll': { status: 200, body: { token: TOKEN } },
    'DELETE /api/agent/enroll': { status: 200, body: { ok: true } },
    'GET /api/netcred': { status: 200, body: { username: 'root', password: 'router-pw' } },
  };
  const fake = cloudFetch(new Proxy({}, { get: (_t, k: string) => table[k] }) as never);
  seen = fake.seen;
  vi.stubGlobal('fetch', fake.fetchFn);
});
afterEach(() => vi.unstubAllGlobals());

describe('Connect to cloud', () => {
  it('installs over SSH with the stored password and the composed configuration, then forgets the token', async () => {
    let finish: (v: unknown) => void = () => undefined;
    shell.answer('install_router_agent', () => new Promise((r) => (finish = r)));
    mount({ netGpsPollSec: 60 });
    fireEvent.click(button('Connect to cloud'));
    await screen.findByText('Installing the agent on the router…');
    // One action at a time: every button waits while it runs.
    expect(button('Working…').disabled).toBe(true);
    expect(stored().netAgentEnrolled).toBe(true);
    await vi.waitFor(() => expect(shell.callsOf('install_router_agent')).toHaveLength(1));
    const call = shell.callsOf('install_router_agent')[0] as Record<string, string>;
    expect(call.host).toBe('10.213.0.7');
    expect(call.password).toBe('router-pw');
    for (const line of [
      `VID="${VID}"`,
      `DEVICE_ID="${ROUTER.id}"`,
      `DEVICE_TOKEN="${TOKEN}"`,
      'WORKER_URL="https://agent.example.test:8788"',
      'GPS_INTERVAL=60',
      'MODEM_INTERVAL=300',
      'HUB_LITE_ENABLED=1',
    ]) {
      expect(call.config?.split('\n')).toContain(line);
    }
    await act(async () => finish(''));
    await screen.findByText(INSTALLED_TEXT);
    expect(screen.queryByText('Set it up manually instead')).toBeNull();
    expect(button('Reinstall / re-issue key').disabled).toBe(false);
    expect(screen.getByText('connected')).toBeTruthy();
    expect(seen.map((r) => `${r.method} ${r.path}`)).toEqual([
      'POST /api/agent/enroll',
      'GET /api/netcred',
    ]);
    // The token was never written anywhere.
    await flushSecretWrites();
    expect(JSON.stringify([...keyring.values()])).not.toContain(TOKEN);
    expect(JSON.stringify(localStorage)).not.toContain(TOKEN);
  });

  it('keeps the token after a failed install, for the manual set-up', async () => {
    shell.answer('install_router_agent', failWith('SSH sign-in failed.'));
    mount();
    fireEvent.click(button('Connect to cloud'));
    await screen.findByText('SSH sign-in failed.');
    fireEvent.click(button('Set it up manually instead'));
    expect(screen.getByText(MANUAL_WARNING_TEXT)).toBeTruthy();
    expect(box('Agent configuration')).toContain(`DEVICE_TOKEN="${TOKEN}"`);
    expect(box('Manual install commands').split('\n')).toHaveLength(9);
    expect(box('Manual install commands')).toContain('root@10.213.0.7:/usr/bin/zorv-hub-lite');
  });

  it('opens the manual set-up outside the desktop, with the placeholder for an unsafe address', async () => {
    shell.uninstall();
    mount({ netHost: '10.0.0.1; rm -rf /' });
    expect(screen.getByText(/Setting it up on the router needs the desktop app\./)).toBeTruthy();
    fireEvent.click(button('Connect to cloud'));
    await screen.findByText(KEY_ISSUED_TEXT);
    expect(box('Agent configuration')).toContain(`DEVICE_TOKEN="${TOKEN}"`);
    expect(box('Manual install commands')).not.toContain('rm -rf');
    expect(box('Manual install commands')).toContain('root@<router-address>:');
    expect(screen.getByText(PLACEHOLDER_NOTE)).toBeTruthy();
    expect(shell.callsOf('install_router_agent')).toEqual([]);
  });

  it('says why enrolment failed, or the general text when it gives none', async () => {
    table['POST /api/agent/enroll'] = { status: 403, body: { error: 'Only the owner.' } };
    const view = mount();
    fireEvent.click(button('Connect to cloud'));
    await screen.findByText('Only the owner.');
    view.unmount();
    table['POST /api/agent/enroll'] = async () => {
      throw new TypeError('');
    };
    mount();
    fireEvent.click(button('Connect to cloud'));
    await screen.findByText(CONNECT_FAILED_TEXT);
    expect(stored().netAgentEnrolled).toBeUndefined();
  });
});

describe('Revoke', () => {
  it('asks, revokes, forgets the door key and marks the router not enrolled', async () => {
    setItem(`lt_hublite_key_${VID}_${ROUTER.id}`, 'door-key-1');
    await flushSecretWrites();
    expect(keyring.has(`lt_hublite_key_${VID}_${ROUTER.id}`)).toBe(true);
    mount({ netAgentEnrolled: true });
    fireEvent.click(button('Revoke'));
    expect(
      screen.getByText(
        '⚠️ Revoking stops this router reporting on its own — the vehicle only updates while someone has the app open aboard.',
      ),
    ).toBeTruthy();
    fireEvent.click(button('Yes, revoke'));
    await screen.findByText(REVOKED_TEXT);
    await flushSecretWrites();
    expect(keyring.has(`lt_hublite_key_${VID}_${ROUTER.id}`)).toBe(false);
    expect(getItem(`lt_hublite_key_${VID}_${ROUTER.id}`)).toBeNull();
    expect(stored().netAgentEnrolled).toBe(false);
    expect(seen.at(-1)).toMatchObject({
      method: 'DELETE',
      query: { vid: VID, device: ROUTER.id },
    });
  });

  it('keeps the router enrolled when the cloud refuses', async () => {
    table['DELETE /api/agent/enroll'] = { status: 500, body: {} };
    mount({ netAgentEnrolled: true });
    fireEvent.click(button('Revoke'));
    fireEvent.click(button('Yes, revoke'));
    await screen.findByText('HTTP 500');
    expect(stored().netAgentEnrolled).toBe(true);
  });
});

describe('the role gate', () => {
  it("disables every action, with the reason, for a role that can't change settings", () => {
    setItem('lt_my_role', 'control');
    mount({ netAgentEnrolled: true });
    for (const name of [
      'Reinstall / re-issue key',
      'Revoke',
      'Route through the router',
      'Send sensors back to the cloud',
    ]) {
      expect(button(name).disabled).toBe(true);
    }
    expect(screen.getByText("Your role on this vehicle can't make this change.")).toBeTruthy();
  });

  it('offers sensor routing only on the desktop for an enrolled router', () => {
    const view = mount();
    expect(screen.queryByText('Route through the router')).toBeNull();
    view.unmount();
    shell.uninstall();
    mount({ netAgentEnrolled: true });
    expect(screen.queryByText('Route through the router')).toBeNull();
  });
});
