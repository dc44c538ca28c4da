// The "Configuration backup" section's texts, and its refresh when a capture is made while it is
// shown.
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { formatRelativeTime } from '../core/vehicleLocation';
import { RouterBackupSection, routerBackupSectionSummary } from './RouterBackupSection';
import { buildRouterBackup, captureRouterBackup, saveRouterBackup } from './routerBackup';

setupProfile();

const ID = 'tqm_net_0a1b2c3d4e5f';
const NOW = Date.UTC(2026, 11, 16, 12, 0, 0);
const CLOSING =
  'Captured automatically as you view each section, and stored with the vehicle so any signed-in device can restore it — including a replacement for the one you are using now. Open the sections above to capture what is still missing.';
const FULL = {
  deviceId: ID,
  model: 'GL-X3000',
  firmware: '4.3.7',
  apn: { apn: 'telia.se', password: 'apn-pw' },
  lan: { ip: '192.168.8.1', netmask: '255.255.255.0' },
  wifi: [
    { device: 'radio0', networks: [{ ssid: 'BoatNet', key: 'k1' }] },
    { device: 'radio1', networks: [{ ssid: 'BoatNet-5G', key: 'k2' }] },
  ],
  reservations: [
    { mac: 'a', ip: '1' },
    { mac: 'b', ip: '2' },
    { mac: 'c', ip: '3' },
  ],
  portForwards: [{ id: 'pf1', destIp: '192.168.8.20' }],
  gps: { provides: true },
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(NOW);
});
afterEach(() => {
  vi.useRealTimers();
});

const items = () => screen.queryAllByRole('listitem').map((li) => li.textContent);

describe('the section body', () => {
  it('shows the capture line, the items in their order and the closing sentence', () => {
    saveRouterBackup(buildRouterBackup(FULL, NOW - 5 * 60_000));
    render(<RouterBackupSection routerId={ID} />);
    expect(
      screen.getByText(
        `Captured ${formatRelativeTime(NOW - 5 * 60_000, NOW)} from GL-X3000 (firmware 4.3.7).`,
      ),
    ).toBeInTheDocument();
    expect(formatRelativeTime(NOW - 5 * 60_000, NOW)).toBe('5 min ago');
    expect(items()).toEqual([
      'Cellular APN: telia.se',
      'LAN address: 192.168.8.1',
      'Wi-Fi: BoatNet, BoatNet-5G (passwords included)',
      '3 DHCP reservations',
      '1 port forward',
      "Position source: the router's own GPS",
    ]);
    expect(screen.getByText(CLOSING)).toBeInTheDocument();
  });

  it.each([
    [
      { reservations: [{ mac: 'a' }], portForwards: [{ id: '1' }, { id: '2' }] },
      ['1 DHCP reservation', '2 port forwards'],
    ],
    [{ model: 'MAX BR1' }, []],
  ])('counts and leaves out what it lacks: %j', (fields, expected) => {
    saveRouterBackup(buildRouterBackup({ deviceId: ID, ...fields }, NOW));
    render(<RouterBackupSection routerId={ID} />);
    expect(items()).toEqual(expected);
  });

  it.each([
    [{}, 'Captured just now.'],
    [{ model: 'MAX BR1' }, 'Captured just now from MAX BR1.'],
    [{ firmware: '8.3.0' }, 'Captured just now (firmware 8.3.0).'],
  ])('the capture line says only what is known: %j', (fields, line) => {
    saveRouterBackup(buildRouterBackup({ deviceId: ID, ...fields }, NOW));
    render(<RouterBackupSection routerId={ID} />);
    expect(screen.getByText(line)).toBeInTheDocument();
  });

  it('without a record it invites the user to open the sections, then shows a capture made meanwhile', () => {
    render(<RouterBackupSection routerId={ID} />);
    expect(
      screen.getByText(
        'Nothing captured yet. Open the sections above — APN, Network, Wi-Fi — and each one is recorded as it loads.',
      ),
    ).toBeInTheDocument();
    act(() => {
      captureRouterBackup({ id: ID, netModel: 'GL-X3000' }, { lan: { ip: '192.168.8.1' } });
    });
    expect(screen.getByText('Captured just now from GL-X3000.')).toBeInTheDocument();
    expect(items()).toEqual(['LAN address: 192.168.8.1']);
  });

  it('keeps the relative time current while shown', () => {
    saveRouterBackup(buildRouterBackup({ deviceId: ID, model: 'GL-X3000' }, NOW));
    render(<RouterBackupSection routerId={ID} />);
    expect(screen.getByText('Captured just now from GL-X3000.')).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(3 * 60_000);
    });
    expect(screen.getByText('Captured 3 min ago from GL-X3000.')).toBeInTheDocument();
  });
});

describe('the section summary', () => {
  it.each([
    ['no record', null, 'None yet'],
    ['an empty record', buildRouterBackup({ deviceId: ID, model: 'GL-X3000' }, 1), 'captured'],
    [
      'a record with parts',
      buildRouterBackup(FULL, 1),
      'APN, LAN, Wi-Fi (2), reservations (3), port forwards (1), GPS',
    ],
  ])('%s', (_name, record, summary) => {
    expect(routerBackupSectionSummary(record)).toBe(summary);
  });
});
