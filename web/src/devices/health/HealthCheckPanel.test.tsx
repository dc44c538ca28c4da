// The health panel over the fake shell: a Shelly device answered by a small device in the test
// through `lan_http_request`, signed out, so the cloud checks are skipped.
import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeArgs } from '../../bridge/testing/fakeShell';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import {
  getDevices,
  saveDevices,
  updateDevice,
  type DeviceRecord,
} from '../../core/VehicleManager';
import { emitWindowEvent } from '../../core/windowEvents';
import { HealthCheckPanel, INTRO_TEXT, issuesText } from './HealthCheckPanel';
import * as scan from './scanDevice';

const { shell } = setupProfile();

const HOST = '192.168.1.50';
const SWITCH: DeviceRecord = {
  id: 'tqm_sh_1',
  type: 'shelly_sensor',
  role: 'Switch',
  shellyDeviceId: 'shellyplus1pm-a1',
  localIp: HOST,
};

let status: Record<string, unknown>;
let held: (() => void) | null;
let hold: boolean;

function answerDevice(args: FakeArgs) {
  const frame = JSON.parse(String(args.body)) as { id: number; method: string };
  const result =
    frame.method === 'Shelly.GetDeviceInfo'
      ? { id: 'shellyplus1pm-a1', auth_en: false }
      : frame.method === 'Shelly.GetStatus'
        ? status
        : { hooks: [] };
  const reply = { status: 200, headers: {}, body: JSON.stringify({ id: frame.id, result }) };
  if (!hold) return reply;
  return new Promise((resolve) => {
    held = () => resolve(reply);
  });
}

beforeEach(() => {
  setItem('lt_active_vehicle_id', 'v_1');
  saveDevices([SWITCH]);
  status = { wifi: { sta_ip: HOST } };
  hold = false;
  held = null;
  shell.answer('lan_http_request', answerDevice);
});

const scanButton = () => screen.getByRole('button', { name: /Scan for issues|Scanning…/ });

describe('HealthCheckPanel', () => {
  it('introduces itself, then lists what the scan found with icons and severities', async () => {
    render(<HealthCheckPanel device={SWITCH} host={HOST} />);
    expect(screen.getByText(INTRO_TEXT)).toBeInTheDocument();
    fireEvent.click(scanButton());
    expect(await screen.findByText('2 issues found.')).toBeInTheDocument();
    const items = screen.getAllByRole('listitem');
    expect(items.map((li) => li.textContent)).toEqual([
      '⚠️ No local password set — Anyone on this network can control the device.🔧 Set vehicle password',
      'ℹ️ Cloud alert checks skipped — Sign in to verify this device pushes alerts/telemetry to the cloud.',
    ]);
    expect(items[0]).toHaveClass('health-finding', 'health-warn');
    expect(items[1]).toHaveClass('health-info');
    expect(within(items[0] as HTMLElement).getByText('No local password set').tagName).toBe(
      'STRONG',
    );
  });

  it('"Scanning…" while a scan runs, with every button disabled', async () => {
    render(<HealthCheckPanel device={SWITCH} host={HOST} />);
    fireEvent.click(scanButton());
    await screen.findByText('2 issues found.');
    hold = true;
    fireEvent.click(scanButton());
    expect(scanButton()).toHaveTextContent('Scanning…');
    for (const button of screen.getAllByRole('button')) expect(button).toBeDisabled();
    await waitFor(() => expect(held).not.toBeNull());
    hold = false;
    act(() => held?.());
    await waitFor(() => expect(scanButton()).toHaveTextContent('🩺 Scan for issues'));
    for (const button of screen.getAllByRole('button')) expect(button).toBeEnabled();
  });

  it('a scan that fails as a whole gives one "Scan failed" finding', async () => {
    const spy = vi.spyOn(scan, 'scanContext').mockRejectedValueOnce(new Error('storage locked'));
    render(<HealthCheckPanel device={SWITCH} host={HOST} />);
    fireEvent.click(scanButton());
    expect(await screen.findByText('1 issue found.')).toBeInTheDocument();
    expect(screen.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      '⛔ Scan failed — storage locked',
    ]);
    spy.mockRestore();
  });

  it.each<[string, string, string]>([
    ['the device’s new address is written', '192.168.1.77', '192.168.1.77'],
    ['a loopback address is not', '127.0.0.9', HOST],
    ['nor a text that is no address', '10.0.0', HOST],
  ])('%s', async (_name, staIp, stored) => {
    status = { wifi: { sta_ip: staIp } };
    render(<HealthCheckPanel device={SWITCH} host={HOST} />);
    fireEvent.click(scanButton());
    await screen.findByText(/found\.$/);
    expect(getDevices()[0]?.localIp).toBe(stored);
    expect(screen.queryByText('Stored IP is stale') !== null).toBe(stored !== HOST);
  });

  it('a valve in the native build holds the gateway field between the status line and the findings', async () => {
    const valve: DeviceRecord = {
      id: 'tqm_lt_1',
      type: 'linktap_valve',
      linktapGatewayId: 'GW1',
      linktapDeviceId: 'D1',
    };
    render(<HealthCheckPanel device={valve} host="" />);
    expect(screen.getByLabelText('Local Gateway IP')).toBeInTheDocument();
    fireEvent.click(scanButton());
    expect(await screen.findByText('Local gateway address not set')).toBeInTheDocument();
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });

  it('a valve on a second gateway is checked at its own address, again once its settings move it', async () => {
    setItem('lt_gateway_ip', '10.0.0.5');
    setItem('lt_gateway_id', 'GW1');
    const valve: DeviceRecord = {
      id: 'tqm_lt_2',
      type: 'linktap_valve',
      linktapGatewayId: 'GW2',
      linktapGatewayIp: '10.0.0.8',
      linktapDeviceId: 'D2',
    };
    saveDevices([valve]);
    shell.answer('raw_linktap_post', '{"ret":0}');
    render(<HealthCheckPanel device={valve} host="" />);
    const asked = () =>
      shell.calls
        .filter((c) => c.cmd === 'raw_linktap_post')
        .map((c) => (JSON.parse(c.args) as { ip: string }).ip);
    fireEvent.click(scanButton());
    await waitFor(() => expect(asked()).toEqual(['10.0.0.8']));
    await waitFor(() => expect(scanButton()).toBeEnabled());
    // The valve's settings panel moved its gateway and asks for the checks again.
    act(() => {
      updateDevice(valve.id, { linktapGatewayIp: '10.0.0.18' });
      emitWindowEvent('device_recheck', 'tqm_lt_other');
    });
    await act(() => Promise.resolve());
    expect(asked()).toEqual(['10.0.0.8']);
    act(() => emitWindowEvent('device_recheck', valve.id));
    await waitFor(() => expect(asked()).toEqual(['10.0.0.8', '10.0.0.18']));
  });

  it('counts the findings that are not ok', () => {
    expect(issuesText([])).toBe('No issues found.');
    expect(issuesText([{ severity: 'ok', title: 'a', detail: '' }])).toBe('No issues found.');
    expect(
      issuesText([
        { severity: 'ok', title: 'a', detail: '' },
        { severity: 'info', title: 'b', detail: '' },
      ]),
    ).toBe('1 issue found.');
  });
});
