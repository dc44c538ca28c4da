// The tiles over the sensor-state documents as the cloud writes them (past the rules), read by a
// crew member of the vehicle under the checked-in rules.
import { cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { ownerMerge, setupFirebaseSession, signInAs, until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { Dashboard } from './Dashboard';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();
afterEach(cleanup);

const VID = 'v_dashtiles1';
const state = (id: string) => `vehicles/${VID}/sensorState/${id}`;

const devices: DeviceRecord[] = [
  { id: 'lt_valve1', type: 'linktap_valve', name: 'Galley', linktapDeviceId: 'LTV1' },
  {
    id: 'sh_bank1',
    type: 'shelly_sensor',
    role: 'Low Power Sensor',
    name: 'House Bank',
    shellyDeviceId: 'bank-1',
  },
  { id: 'net_router1', type: 'network_device', name: 'Mast Router', netAgentEnrolled: true },
];

const tile = (id: string) =>
  document.querySelector(`[data-tile="${id}"] .metric-card`) as HTMLElement | null;

describe('dashboard tiles from the cloud', () => {
  it('a member sees the valve alarm, the battery reading and the router report', async () => {
    const owner = await testbed.createUser();
    const member = await testbed.createUser();
    await testbed.seedDoc(`vehicles/${VID}`, {
      owner: owner.uid,
      allowedUsers: [owner.uid, member.uid],
    });
    await ownerMerge(state('linktap_LTV1'), { event: 'alarm', at: Date.now(), alarm: 'leak' });
    await ownerMerge(state('bank-1'), { v: '12.71' });
    await ownerMerge(state('net_router1'), {
      ts: Date.now(),
      sim: 'ok',
      carrier: 'Acme',
      mode: 'LTE',
      rsrp: -85,
      wan: 'lte',
      up: '1',
    });
    await signInAs(member);
    setItem('lt_active_vehicle_id', VID);
    setItem('lt_devices', JSON.stringify(devices));

    render(<Dashboard />);
    expect(
      within(tile('net_router1') as HTMLElement).getByText('Waiting for its first report…'),
    ).toBeTruthy();
    await until(
      () =>
        tile('lt_valve1')?.dataset.level === 'crit' &&
        tile('net_router1')?.dataset.level === 'ok' &&
        tile('sh_bank1')?.dataset.level !== 'none',
      'the three documents',
    );
    expect(within(tile('lt_valve1') as HTMLElement).getByText('LEAK')).toBeTruthy();
    expect(within(tile('net_router1') as HTMLElement).getByText('Acme · LTE')).toBeTruthy();
    expect(within(tile('net_router1') as HTMLElement).getByText('cellular')).toBeTruthy();
    const bank = tile('sh_bank1') as HTMLElement;
    expect(bank.querySelector('.metric-value')?.textContent).toBe('12.71');
    expect(within(bank).getByText('☁️ Cloud')).toBeTruthy();
    expect(screen.getByText('1 needs attention')).toBeTruthy();
  });
});
