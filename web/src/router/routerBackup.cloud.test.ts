// Router backups against the cloud stand-in over real HTTP: the capture's push, the sync on
// opening a console, and the seeding of each vehicle with its own routers' backups only.
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import {
  apiCalls,
  setupCloudStandIn,
  signIn,
  testbed,
  waitForRequests,
} from '../core/testing/cloudStandIn';
import { ownerMerge, until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { syncRouterBackups } from '../core/vehicleSecretsClient';
import { switchVehicle } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import {
  buildRouterBackup,
  captureRouterBackup,
  readRouterBackup,
  saveRouterBackup,
  type RouterBackup,
} from './routerBackup';
import { useRouterBackupSync } from './useRouterBackupSync';

const { shell } = setupProfile();
setupCloudStandIn();

const VID = 'v_1';
const ID = 'tqm_net_0a1b2c3d4e5f';
const ROUTER = {
  id: ID,
  type: 'network_device',
  netVendor: 'glinet',
  netModel: 'GL-X3000',
  netFirmware: '4.3.7',
};
const WIFI = [
  { device: 'radio0', networks: [{ iface: 'wlan0', ssid: 'BoatNet', key: 'wifi-key-1' }] },
];

async function ownVehicle(vid: string, user: testbed.TestUser): Promise<void> {
  await ownerMerge(`vehicles/${vid}`, { owner: user.uid, allowedUsers: [user.uid] });
}

async function posts(vid?: string) {
  return apiCalls(await testbed.requests(), '/api/routerbackup').filter(
    (r) => r.method === 'POST' && (vid === undefined || (r.body as { vid?: string }).vid === vid),
  );
}

/** What the cloud holds for `vid`, as the owner reads it. */
async function cloudBackups(vid: string, user: testbed.TestUser): Promise<Record<string, string>> {
  const r = await testbed.cloud(`/api/routerbackup?vid=${vid}`, { token: user.idToken });
  expect(r.status).toBe(200);
  return (r.body as { backups: Record<string, string> }).backups;
}

function backupWrites(): number {
  return shell.callsOf('plugin:secrets|set').filter((a) => a.key === 'lt_router_backups').length;
}

describe('the capture in the cloud', () => {
  it('identical captures write, tell and push once; a change pushes the record as JSON text', async () => {
    const owner = await signIn();
    await ownVehicle(VID, owner);
    setItem('lt_active_vehicle_id', VID);
    let updates = 0;
    const stop = onWindowEvent('settings_updated', () => (updates += 1));

    const first = captureRouterBackup(ROUTER, { wifi: WIFI }, 1000);
    expect(captureRouterBackup(ROUTER, { wifi: WIFI }, 2000)).toBeNull();
    await waitForRequests((log) => apiCalls(log, '/api/routerbackup').length === 1);
    await flushSecretWrites();
    expect([backupWrites(), updates]).toEqual([1, 1]);
    expect((await posts()).map((r) => [r.uid, r.status, r.body])).toEqual([
      [owner.uid, 200, { vid: VID, deviceId: ID, backup: '<redacted>' }],
    ]);

    const second = captureRouterBackup(ROUTER, { lan: { ip: '192.168.8.1' } }, 3000);
    stop();
    await waitForRequests((log) => apiCalls(log, '/api/routerbackup').length === 2);
    expect(second).toMatchObject({ capturedAt: 3000, wifi: WIFI, lan: { ip: '192.168.8.1' } });
    expect(first?.capturedAt).toBe(1000);
    const held = await cloudBackups(VID, owner);
    expect(Object.keys(held)).toEqual([ID]);
    expect(JSON.parse(held[ID] ?? 'null')).toEqual(second);
  });

  it('with no active vehicle nothing is sent; a failed push keeps the local record', async () => {
    const owner = await signIn();
    await ownVehicle(VID, owner);
    expect(captureRouterBackup(ROUTER, { wifi: WIFI }, 1000)).not.toBeNull();

    setItem('lt_active_vehicle_id', VID);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/routerbackup' },
      respond: { status: 500 },
    });
    expect(captureRouterBackup(ROUTER, { lan: { ip: '10.0.0.1' } }, 2000)).not.toBeNull();
    await waitForRequests((log) => apiCalls(log, '/api/routerbackup').length === 1);
    expect((await posts()).map((r) => [r.body, r.status])).toEqual([
      [{ vid: VID, deviceId: ID, backup: '<redacted>' }, 500],
    ]);
    expect(readRouterBackup(ID)).toMatchObject({
      capturedAt: 2000,
      wifi: WIFI,
      lan: { ip: '10.0.0.1' },
    });
  });
});

describe('syncRouterBackups', () => {
  it('applies only readable version 1 records newer than the local ones, and counts them', async () => {
    const owner = await signIn();
    await ownVehicle(VID, owner);
    const rec = (id: string, capturedAt: number, extra: object = {}) =>
      buildRouterBackup({ deviceId: id, model: `M-${capturedAt}`, ...extra }, capturedAt);
    const local = {
      older: rec('tqm_net_000000000001', 5000),
      same: rec('tqm_net_000000000002', 5000),
      newer: rec('tqm_net_000000000003', 5000),
    };
    for (const r of Object.values(local)) saveRouterBackup(r);
    const cloud: [string, string][] = [
      ['tqm_net_000000000001', JSON.stringify(rec('tqm_net_000000000001', 4000))],
      [
        'tqm_net_000000000002',
        JSON.stringify(rec('tqm_net_000000000002', 5000, { lan: { ip: 'x' } })),
      ],
      ['tqm_net_000000000003', JSON.stringify(rec('tqm_net_000000000003', 6000))],
      ['tqm_net_000000000004', '{"v":1,"capturedAt":'],
      ['tqm_net_000000000005', JSON.stringify({ ...rec('tqm_net_000000000005', 9000), v: 2 })],
    ];
    for (const [deviceId, backup] of cloud) {
      const r = await testbed.cloud('/api/routerbackup', {
        token: owner.idToken,
        body: { vid: VID, deviceId, backup },
      });
      expect(r.status).toBe(200);
    }

    expect(await syncRouterBackups(VID)).toBe(1);
    expect(readRouterBackup('tqm_net_000000000001')).toEqual(local.older);
    expect(readRouterBackup('tqm_net_000000000002')).toEqual(local.same);
    expect(readRouterBackup('tqm_net_000000000003')?.capturedAt).toBe(6000);
    expect(readRouterBackup('tqm_net_000000000004')).toBeNull();
    expect(readRouterBackup('tqm_net_000000000005')).toBeNull();

    await testbed.addFault({
      match: { method: 'GET', path: '/api/routerbackup' },
      respond: { status: 500 },
    });
    removeItem('lt_router_backups');
    expect(await syncRouterBackups(VID)).toBe(0);
    expect(getItem('lt_router_backups')).toBeNull();
  });
});

describe('seeding each vehicle with its own routers', () => {
  const A = 'v_alpha0001';
  const B = 'v_bravo0001';
  const ROUTER_A = 'tqm_net_aaaaaaaaaaaa';
  const ROUTER_B = 'tqm_net_bbbbbbbbbbbb';
  const devices = (id: string) => JSON.stringify([{ id, type: 'network_device', name: 'Router' }]);

  it('pushes B’s router to B only, once; after a switch A gets its own, once', async () => {
    const owner = await signIn();
    await ownVehicle(A, owner);
    await ownVehicle(B, owner);
    setItem(
      'lt_vehicles',
      JSON.stringify({
        [A]: { id: A, config: { lt_devices: devices(ROUTER_A) } },
        [B]: { id: B, config: { lt_devices: devices(ROUTER_B) } },
      }),
    );
    setItem('lt_active_vehicle_id', B);
    setItem('lt_devices', devices(ROUTER_B));
    const backups: RouterBackup[] = [ROUTER_A, ROUTER_B].map((id) =>
      buildRouterBackup({ deviceId: id, wifi: WIFI }, 1000),
    );
    for (const b of backups) saveRouterBackup(b);

    const first = renderHook(() => useRouterBackupSync(ROUTER_B, () => undefined));
    await until(() => getItem(`sh_backups_seeded_${B}`) === '1', 'B seeded');
    first.unmount();
    const underB = (await testbed.requests()).filter(
      (r) => r.query.vid === B || (r.body as { vid?: string } | null)?.vid === B,
    );
    expect(underB.map((r) => [r.method, r.path, r.status])).toEqual([
      ['GET', '/api/routerbackup', 200],
      ['POST', '/api/routerbackup', 200],
    ]);
    expect(JSON.stringify(underB)).not.toContain(ROUTER_A);
    expect(Object.keys(await cloudBackups(B, owner))).toEqual([ROUTER_B]);

    // Opening again syncs, but the vehicle is seeded already.
    const again = renderHook(() => useRouterBackupSync(ROUTER_B, () => undefined));
    await waitForRequests(
      (log) => apiCalls(log, '/api/routerbackup').filter((r) => r.method === 'GET').length === 2,
    );
    again.unmount();

    switchVehicle(A);
    const onA = renderHook(() => useRouterBackupSync(ROUTER_A, () => undefined));
    await until(() => getItem(`sh_backups_seeded_${A}`) === '1', 'A seeded');
    onA.unmount();
    expect((await posts(B)).length).toBe(1);
    expect((await posts(A)).map((r) => (r.body as { deviceId: string }).deviceId)).toEqual([
      ROUTER_A,
    ]);
    expect(Object.keys(await cloudBackups(A, owner))).toEqual([ROUTER_A]);
    expect(getItem('sh_backups_seeded')).toBeNull();
  });

  it('refreshes the view after a sync that saved something, but not once the console has closed', async () => {
    const owner = await signIn();
    await ownVehicle(VID, owner);
    setItem('lt_active_vehicle_id', VID);
    const remote = JSON.stringify(buildRouterBackup({ deviceId: ID, model: 'GL-X3000' }, 7000));
    await testbed.cloud('/api/routerbackup', {
      token: owner.idToken,
      body: { vid: VID, deviceId: ID, backup: remote },
    });

    let refreshed = 0;
    const open = renderHook(() => useRouterBackupSync(ID, () => (refreshed += 1)));
    await until(() => refreshed === 1, 'the refresh');
    open.unmount();

    removeItem('lt_router_backups');
    await testbed.addFault({ match: { method: 'GET', path: '/api/routerbackup' }, delayMs: 400 });
    const closing = renderHook(() => useRouterBackupSync(ID, () => (refreshed += 1)));
    closing.unmount();
    await until(() => readRouterBackup(ID) !== null, 'the late sync to land');
    expect(refreshed).toBe(1);
  });
});
