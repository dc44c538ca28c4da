// The modem monitor's reports against the cloud stand-in, and a router's telemetry as a crew
// member follows the document the cloud writes, under the checked-in rules.
import { cleanup, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import {
  ownerMerge,
  setupFirebaseSession,
  signInAs,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { storeRouterCredentialsLocal } from '../core/vehicleSecretsClient';
import { saveDevices, saveVehiclesMap, switchVehicle } from '../core/VehicleManager';
import { getWebhookSecret } from '../core/webhookSecret';
import { registerRouterDriver, type RouterDriver } from './routerDrivers';
import { routerProvenance } from './routerStatus';
import { startRouterMonitor } from './useRouterMonitor';
import { useRouterTelemetry } from './useRouterTelemetry';

const { shell } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();
afterEach(cleanup);

const MIB = 1_048_576;

describe('the monitor’s reports', () => {
  const VID = 'v_modemrep1';
  const ID = 'tqm_net_mon001';
  let stop: () => void = () => {};
  let undo: () => void = () => {};

  beforeEach(async () => {
    const user = await signIn();
    await testbed.seedDoc(`vehicles/${VID}`, { allowedUsers: [user.uid] });
    saveVehiclesMap({ [VID]: { id: VID, config: {} } });
    switchVehicle(VID);
    expect(await getWebhookSecret()).not.toBe('');
    shell.answer('local_ipv4s', ['10.213.0.1']);
    undo = registerRouterDriver('testvendor', {
      login: async () => ({}),
      readModem: async () => ({
        sim: 'ok',
        carrier: 'Acme',
        mode: 'LTE',
        rssi: -61,
        rsrp: -85,
        rsrq: -9,
        sinr: 14,
        txBytes: 3 * MIB,
        rxBytes: 7 * MIB,
      }),
      readWan: async () => ({ wan: 'lte', up: true }),
    } as unknown as RouterDriver);
    storeRouterCredentialsLocal(ID, { username: 'root', password: 'pw-monitor' });
    saveDevices([
      {
        id: ID,
        type: 'network_device',
        name: 'Galley router',
        netVendor: 'testvendor',
        netHost: '10.213.0.7',
      },
    ]);
  });

  afterEach(() => {
    stop();
    undo();
  });

  it('reaches the cloud as modem.measurement with its fields in order', async () => {
    stop = startRouterMonitor();
    let reports: Awaited<ReturnType<typeof testbed.shellyReports>> = [];
    await untilAsync(async () => {
      reports = await testbed.shellyReports();
      return reports.length > 0;
    }, 'the first report');
    expect(reports).toEqual([
      {
        vid: VID,
        device: ID,
        event: 'modem.measurement',
        params: [
          ['rssi', '-61'],
          ['rsrp', '-85'],
          ['rsrq', '-9'],
          ['sinr', '14'],
          ['mode', 'LTE'],
          ['carrier', 'Acme'],
          ['sim', 'ok'],
          ['wan', 'lte'],
          ['up', '1'],
          ['dataMb', '0'],
        ],
        order: [
          'vid',
          'device',
          'event',
          'k',
          'rssi',
          'rsrp',
          'rsrq',
          'sinr',
          'mode',
          'carrier',
          'sim',
          'wan',
          'up',
          'dataMb',
        ],
      },
    ]);
    // The saved password went only to the driver, never to the cloud.
    expect(JSON.stringify(await testbed.requests())).not.toContain('pw-monitor');
  }, 120_000);
});

function Telemetry({ id }: { id: string }) {
  const rec = useRouterTelemetry(id);
  return (
    <p data-testid="telemetry">
      {rec
        ? `${rec.carrier ?? ''} ${rec.rsrp ?? ''} ${rec.wan ?? ''} ${routerProvenance(false, rec).stale}`
        : 'none'}
    </p>
  );
}

describe('useRouterTelemetry', () => {
  it('follows the router’s sensor-state document as a member reads it', async () => {
    const VID = 'v_modemtel1';
    const ID = 'tqm_net_tel001';
    const path = `vehicles/${VID}/sensorState/${ID}`;
    const owner = await testbed.createUser();
    const member = await testbed.createUser();
    await testbed.seedDoc(`vehicles/${VID}`, {
      owner: owner.uid,
      allowedUsers: [owner.uid, member.uid],
    });
    await ownerMerge(path, {
      ts: Date.now(),
      extra: { carrier: 'Acme', rsrp: '-85', wanSrc: 'wifi' },
    });
    await signInAs(member);
    setItem('lt_active_vehicle_id', VID);
    render(<Telemetry id={ID} />);
    const shown = () => screen.getByTestId('telemetry').textContent;
    await until(() => shown() === 'Acme -85 repeater false', 'the first document');
    await ownerMerge(path, {
      ts: Date.now() - 3 * 3_600_000,
      extra: { carrier: 'Sea', rsrp: -97, wan: 'wired' },
    });
    await until(() => shown() === 'Sea -97 wired true', 'the updated document');
  }, 120_000);
});
