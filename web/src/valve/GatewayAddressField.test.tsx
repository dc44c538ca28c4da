// The "Local Gateway IP" field over the fake shell: saving, the scan's outcomes, and the
// gateway id that a found address fills when it is missing.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, type FakeAnswer } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { dispatchSettingsUpdated, isSyncingCloud, onWindowEvent } from '../core/windowEvents';
import { GatewayAddressField, SCAN_NONE_TEXT } from './GatewayAddressField';
import { gatewayPosts, gatewaysAnswer } from './testing/recordedGateways';

const { shell } = setupProfile();

let dispatches: boolean[] = [];
beforeEach(() => {
  stubPageFetch(new Error('the page fetch is not part of this test'));
  setItem('lt_gateway_ip', '10.0.0.5');
  dispatches = [];
  const stop = onWindowEvent('settings_updated', () => dispatches.push(isSyncingCloud()));
  return stop;
});

function mount() {
  const onRecheck = vi.fn();
  render(<GatewayAddressField onRecheck={onRecheck} />);
  return { onRecheck, field: screen.getByLabelText('Local Gateway IP') };
}

const scan = () => fireEvent.click(screen.getByRole('button', { name: 'Scan' }));

describe('GatewayAddressField', () => {
  it.each<[string, string, (field: HTMLElement) => void, string, number]>([
    [
      'a changed value, on leaving the field',
      '  10.0.0.9 ',
      (f) => fireEvent.blur(f),
      '10.0.0.9',
      1,
    ],
    [
      'a changed value, on Enter',
      '10.0.0.10',
      (f) => fireEvent.keyDown(f, { key: 'Enter' }),
      '10.0.0.10',
      1,
    ],
    ['the same value with blanks', ' 10.0.0.5  ', (f) => fireEvent.blur(f), '10.0.0.5', 0],
    ['an emptied field', '   ', (f) => fireEvent.blur(f), '', 1],
  ])('saves %s trimmed', (_n, typed, leave, stored, saves) => {
    const { onRecheck, field } = mount();
    expect(field).toHaveValue('10.0.0.5');
    fireEvent.change(field, { target: { value: typed } });
    leave(field);
    expect(getItem('lt_gateway_ip')).toBe(stored);
    expect(field).toHaveValue(stored);
    expect(dispatches).toEqual(Array<boolean>(saves).fill(false));
    expect(onRecheck).toHaveBeenCalledTimes(saves);
  });

  it('follows a change made elsewhere, except over what the user is typing', () => {
    const { field } = mount();
    act(() => {
      setItem('lt_gateway_ip', '10.0.0.6');
      dispatchSettingsUpdated();
    });
    expect(field).toHaveValue('10.0.0.6');
    fireEvent.change(field, { target: { value: '10.0.0.' } });
    act(() => {
      setItem('lt_gateway_ip', '10.0.0.7');
      dispatchSettingsUpdated();
    });
    expect(field).toHaveValue('10.0.0.');
  });

  it.each<[string, FakeAnswer, string, string]>([
    ['no gateway', [], SCAN_NONE_TEXT, '10.0.0.5'],
    ['one gateway, stored at once', ['10.213.0.9'], 'Gateway found at 10.213.0.9.', '10.213.0.9'],
    [
      'a failed call',
      failWith('unknown command: discover_gateway'),
      'Scan error: unknown command: discover_gateway',
      '10.0.0.5',
    ],
  ])('scan: %s', async (_n, answer, text, stored) => {
    shell.answer('discover_gateway', answer);
    const { field } = mount();
    scan();
    expect(screen.getByRole('button', { name: 'Scanning…' })).toBeDisabled();
    expect(await screen.findByText(text)).toBeVisible();
    expect(screen.getByRole('button', { name: 'Scan' })).toBeEnabled();
    expect(getItem('lt_gateway_ip')).toBe(stored);
    expect(field).toHaveValue(stored);
  });

  it('scan: several gateways are offered, and the one picked is stored', async () => {
    shell.answer('discover_gateway', ['10.213.0.9', '10.213.0.7']);
    const { onRecheck } = mount();
    scan();
    expect(await screen.findByText('2 gateways found — pick one.')).toBeVisible();
    expect(getItem('lt_gateway_ip')).toBe('10.0.0.5');
    fireEvent.click(screen.getByRole('button', { name: '10.213.0.7' }));
    expect(getItem('lt_gateway_ip')).toBe('10.213.0.7');
    expect(screen.getByText('Gateway found at 10.213.0.7.')).toBeVisible();
    expect(screen.queryByRole('button', { name: '10.213.0.9' })).toBeNull();
    expect(onRecheck).toHaveBeenCalled();
  });

  it.each<[string, string, Record<string, 'full'>, string, number]>([
    ['a missing id is filled from the gateway', '', { '10.213.0.9': 'full' }, 'B', 1],
    ['a set id stays, and the gateway is not asked', 'OLD', { '10.213.0.9': 'full' }, 'OLD', 0],
    ['a gateway that does not answer leaves it empty', '', {}, '', 1],
  ])('a found address: %s', async (_n, id, byAddress, expected, asked) => {
    setItem('lt_gateway_id', id);
    shell.answer('discover_gateway', ['10.213.0.9']);
    gatewaysAnswer(shell, byAddress);
    const { onRecheck } = mount();
    scan();
    await screen.findByText('Gateway found at 10.213.0.9.');
    await waitFor(() => expect(gatewayPosts(shell)).toHaveLength(asked));
    await act(() => Promise.resolve());
    expect(getItem('lt_gateway_id')).toBe(expected);
    // The address, then the id when it was filled: each stored with a local dispatch.
    const filled = expected !== id;
    expect(dispatches).toEqual(filled ? [false, false] : [false]);
    expect(onRecheck).toHaveBeenCalledTimes(filled ? 2 : 1);
  });
});

describe('a valve on a second gateway', () => {
  // Gateway A is the vehicle's shared one; gateway B carries the tank valves.
  const onA = {
    id: 'tqm_lt_a0000001',
    type: 'linktap_valve',
    linktapGatewayId: 'A',
    linktapGatewayIp: '10.0.0.5',
  };
  const onB = (n: number) => ({
    id: `tqm_lt_b000000${n}`,
    type: 'linktap_valve',
    linktapGatewayId: 'B',
    linktapGatewayIp: '10.0.0.8',
  });
  const record = (id: string) => getDevices().find((d) => d.id === id);

  beforeEach(() => {
    setItem('lt_gateway_id', 'A');
    saveDevices([onA, onB(1), onB(2)] as DeviceRecord[]);
    dispatches = [];
  });

  function mountFor(deviceId: string) {
    const onRecheck = vi.fn();
    render(<GatewayAddressField deviceId={deviceId} onRecheck={onRecheck} />);
    return { onRecheck, field: screen.getByLabelText('Local Gateway IP') };
  }

  it('shows its own gateway’s address; saving moves every valve of that gateway, not the shared key', () => {
    const { field, onRecheck } = mountFor(onB(1).id);
    expect(field).toHaveValue('10.0.0.8');
    fireEvent.change(field, { target: { value: ' 10.0.0.18 ' } });
    fireEvent.blur(field);
    expect([record(onB(1).id)?.linktapGatewayIp, record(onB(2).id)?.linktapGatewayIp]).toEqual([
      '10.0.0.18',
      '10.0.0.18',
    ]);
    expect(record(onA.id)?.linktapGatewayIp).toBe('10.0.0.5');
    expect(getItem('lt_gateway_ip')).toBe('10.0.0.5');
    expect(dispatches).toEqual([false]);
    expect(onRecheck).toHaveBeenCalledTimes(1);
  });

  it('the scan picks its own gateway by its id among those found', async () => {
    shell.answer('discover_gateway', ['10.213.0.7', '10.213.0.9']);
    // 10.213.0.9 answers as gateway B, 10.213.0.7 as gateway A.
    gatewaysAnswer(shell, { '10.213.0.9': 'full', '10.213.0.7': 'noEndDevWithoutId' });
    const { field } = mountFor(onB(2).id);
    scan();
    expect(await screen.findByText('Gateway found at 10.213.0.9.')).toBeVisible();
    expect(field).toHaveValue('10.213.0.9');
    expect(record(onB(1).id)?.linktapGatewayIp).toBe('10.213.0.9');
    expect(getItem('lt_gateway_ip')).toBe('10.0.0.5');
    expect(getItem('lt_gateway_id')).toBe('A');
  });

  it('a scan that finds only another gateway offers it rather than storing it', async () => {
    shell.answer('discover_gateway', ['10.213.0.7']);
    gatewaysAnswer(shell, { '10.213.0.7': 'noEndDevWithoutId' });
    mountFor(onB(1).id);
    scan();
    expect(await screen.findByRole('button', { name: '10.213.0.7' })).toBeVisible();
    expect(record(onB(1).id)?.linktapGatewayIp).toBe('10.0.0.8');
  });

  it('a valve of the shared gateway edits the shared key, and its records follow', () => {
    const { field } = mountFor(onA.id);
    expect(field).toHaveValue('10.0.0.5');
    fireEvent.change(field, { target: { value: '10.0.0.6' } });
    fireEvent.blur(field);
    expect(getItem('lt_gateway_ip')).toBe('10.0.0.6');
    expect(record(onA.id)?.linktapGatewayIp).toBe('10.0.0.6');
    expect(record(onB(1).id)?.linktapGatewayIp).toBe('10.0.0.8');
  });
});
