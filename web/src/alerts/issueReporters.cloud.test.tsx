// The live rows of the Alerts page over the sensor-state documents as the cloud writes them
// (past the rules), read by a crew member of the vehicle under the checked-in rules.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { ownerMerge, setupFirebaseSession, signInAs, until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { AlertsPage } from './AlertsPage';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();
afterEach(cleanup);

const VID = 'v_alertslive1';
const state = (id: string) => `vehicles/${VID}/sensorState/${id}`;

const devices: DeviceRecord[] = [
  { id: 'lt_valve1', type: 'linktap_valve', linktapDeviceId: 'LTV1' },
  {
    id: 'sh_bank1',
    type: 'shelly_sensor',
    role: 'Low Power Sensor',
    name: 'House Bank',
    shellyDeviceId: 'bank-1',
  },
];

const issueRows = () =>
  [...document.querySelectorAll('.alerts-issues .status-row')].map((r) => r.textContent ?? '');

describe('live rows from the cloud', () => {
  it('a member sees the valve leak and the critical battery, and the battery leave on recovery', async () => {
    const owner = await testbed.createUser();
    const member = await testbed.createUser();
    await testbed.seedDoc(`vehicles/${VID}`, {
      owner: owner.uid,
      allowedUsers: [owner.uid, member.uid],
    });
    await ownerMerge(state('linktap_LTV1'), { event: 'alarm', at: Date.now(), alarm: 'leak' });
    await ownerMerge(state('bank-1'), { v: '11.8' });
    await signInAs(member);
    setItem('lt_active_vehicle_id', VID);
    setItem('lt_devices', JSON.stringify(devices));

    render(<AlertsPage />);
    await until(() => issueRows().length === 2, 'both live rows');
    expect(screen.getByText('Needs attention (2)')).toBeTruthy();
    expect([...issueRows()].sort()).toEqual([
      '🚨Fresh Water Valve — LEAKnow',
      '🚨House Bank — CRITICAL · 11.80 Vnow',
    ]);

    await ownerMerge(state('bank-1'), { v: '12.6' });
    await until(() => issueRows().length === 1, 'the battery row gone');
    expect(issueRows()).toEqual(['🚨Fresh Water Valve — LEAKnow']);
  });
});
