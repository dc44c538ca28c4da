// A router's WAN usage through the cloud stand-in: the agent's reports summed per month, read by
// a member and refused to anyone else.
import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { fetchWanUsage } from './wanUsage';

setupProfile();
setupCloudStandIn();

const VID = 'v_wanuse001';
const ROUTER = 'tqm_net_0a1b2c3d4e5f';

async function report(token: string, fields: string): Promise<void> {
  const r = await testbed.cloud(
    `/api/agent?vid=${VID}&device=${ROUTER}&t=${encodeURIComponent(token)}&event=modem.measurement&up=1&${fields}`,
  );
  expect(r.status).toBe(200);
}

async function deviceToken(): Promise<string> {
  const r = await testbed.cloud('/__testbed/agent/tokens', {
    body: { vid: VID, deviceId: ROUTER },
  });
  return (r.body as { token: string }).token;
}

describe('fetchWanUsage against the cloud stand-in', () => {
  it("sums the router's reports for a member, and gives a stranger nothing", async () => {
    const stranger = await signIn();
    const member = await signIn();
    const owner = await testbed.createUser();
    await testbed.seedCrewVehicle(VID, owner, [
      [owner, 'coowner'],
      [member, 'monitor_quiet'],
    ]);
    setItem('lt_active_vehicle_id', VID);
    const token = await deviceToken();
    await report(token, 'wanKb_cellular=2');
    await report(token, 'wanSrc=cellular&wanKb_cellular=3&wanKb_wifi=7');
    expect(await fetchWanUsage(ROUTER)).toEqual({
      cycle: new Date().toISOString().slice(0, 7),
      cellular: 5,
      wifi: 7,
      wired: 0,
    });
    // Another router of the vehicle has sent nothing.
    expect(await fetchWanUsage('tqm_net_ffffffffffff')).toBeNull();

    const refused = await testbed.cloud(`/api/wanusage?vid=${VID}&device=${ROUTER}`, {
      token: stranger.idToken,
    });
    expect(refused.status).toBe(403);
    const { setIdTokenSource } = await import('../core/cloudAuth');
    setIdTokenSource(() => stranger.idToken);
    expect(await fetchWanUsage(ROUTER)).toBeNull();
  });

  it('answers a usage a test set outright, and 404 for an unknown vehicle', async () => {
    const member = await signIn();
    await testbed.seedCrewVehicle(VID, member, [[member, 'coowner']]);
    setItem('lt_active_vehicle_id', VID);
    const usage = { cycle: '2026-11', cellular: 3072, wifi: 1024, wired: 0 };
    await testbed.cloud('/__testbed/wanusage', { body: { vid: VID, device: ROUTER, usage } });
    expect(await fetchWanUsage(ROUTER)).toEqual(usage);
    const unknown = await testbed.cloud(`/api/wanusage?vid=v_nosuch001&device=${ROUTER}`, {
      token: member.idToken,
    });
    expect(unknown.status).toBe(404);
  });
});
