// The door's bounds stretched for fake routers on a loaded machine: by the factor given, never
// below the router's own bounds.
import { afterEach, describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { applyDoorLockdown, readDoorStatus, scaleDoorTimeouts } from './agentClient';

const { shell } = setupProfile();
const ROUTER = { id: 'rt_1', netHost: '10.213.0.7' };

afterEach(() => {
  scaleDoorTimeouts(1);
});

describe('scaleDoorTimeouts', () => {
  it.each<[string, number, number, number]>([
    ['unscaled', 1, 5_000, 45_000],
    ['three times as slow', 3, 15_000, 135_000],
    ['faster than the reference: never below the bounds', 0.2, 5_000, 45_000],
    ['no measure', Number.NaN, 5_000, 45_000],
  ])('%s', async (_what, factor, read, apply) => {
    setItem('lt_active_vehicle_id', 'v_1');
    setItem('lt_hublite_key_v_1_rt_1', 'k'.repeat(64));
    shell.answer('lan_http_request', { status: 200, body: '{"v":1}', headers: {} });
    scaleDoorTimeouts(factor);
    await readDoorStatus(ROUTER);
    await applyDoorLockdown(ROUTER, { catchAll: false, allowMacs: [] });
    expect(shell.callsOf('lan_http_request').map((c) => c.timeoutMs)).toEqual([read, apply]);
  });
});
