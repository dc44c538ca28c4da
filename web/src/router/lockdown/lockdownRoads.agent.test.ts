// The lockdown's two roads against a fake router running the real agent, door and lockdown
// under its uci and firewall-reload stand-ins, with its own SSH server on 127.0.0.1:22: the
// door through the real lan_http_request, SSH through the real native commands, both changing
// one firewall. Neither the password nor the key is ever printed.
import { beforeEach, describe, expect, it } from 'vitest';
import { setIdTokenSource } from '../../core/cloudAuth';
import { setItem } from '../../core/profileStorage';
import { setupCloudStandIn, signIn, testbed } from '../../core/testing/cloudStandIn';
import { setupProfile } from '../../core/testing/profileFixture';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { setupRouterLab, type FakeRouter } from '../../agent/testing/fakeRouter';
import { applyResultMessage, lockdownRequest, parseLockdownState } from './lockdownModel';
import { applyLockdownState } from './lockdownRoads';
import { setupNativeLockdown } from './testing/nativeLockdown';

const { shell } = setupProfile();
setupNativeLockdown(shell);
setupCloudStandIn();
const lab = setupRouterLab();

const VID = 'v_1';
const RT = 'rt_1';
const ROUTER = { id: RT, netHost: '127.0.0.1' };
const A1 = 'aa:bb:cc:00:00:01';
const A2 = 'aa:bb:cc:00:00:02';
const OTHER = '0123456789abcdef'.repeat(4);
const TWO = lockdownRequest('devices', [A2, A1], []);
const SSH_REFUSED =
  'The router refused the admin password over SSH — check the password, and that SSH access is enabled on the LAN.';

async function cloudKey(): Promise<string> {
  const r = await testbed.cloud('/__testbed/agent/mgmt-key', {
    method: 'POST',
    body: { vid: VID, deviceId: RT },
  });
  return (r.body as { key: string }).key;
}

const sessions = (router: FakeRouter) => router.sshLog().split('Connection from').length - 1;
const firewall = (router: FakeRouter) => router.file('etc/config/firewall');
const lockdownNames = (router: FakeRouter) =>
  [...firewall(router).matchAll(/\.name='(zorv_lk_[a-z_0-9]+)'/g)].map((m) => m[1]);

beforeEach(async () => {
  answerLanHttpNatively(shell);
  const user = await signIn();
  await testbed.seedDoc(`vehicles/${VID}`, {
    owner: user.uid,
    allowedUsers: [user.uid],
    members: { [user.uid]: { role: 'coowner' } },
  });
  setItem('lt_active_vehicle_id', VID);
});

describe('applying a lockdown', () => {
  it('goes through the door with the right key: confirmed, one reload, no SSH session', async () => {
    const router = await lab.doorRouter({ key: await cloudKey(), ssh: true });
    const state = await applyLockdownState(ROUTER, router.sshPassword(), TWO);
    expect(applyResultMessage(state, TWO)).toEqual({
      text: 'Security settings applied — the router confirmed them.',
      ok: true,
    });
    expect(state).toEqual({ catchAll: true, allowMacs: [A1, A2], guestCovered: true });
    expect(router.reloads()).toBe(1);
    expect(sessions(router)).toBe(0);
    expect(lockdownNames(router)).toEqual([
      'zorv_lk_allow_0',
      'zorv_lk_allow_g0',
      'zorv_lk_allow_1',
      'zorv_lk_allow_g1',
      'zorv_lk_deny',
      'zorv_lk_deny_guest',
    ]);
  });

  it('goes over SSH when the router has no key yet (503): confirmed, one reload', async () => {
    const router = await lab.doorRouter({ key: null, ssh: true });
    const state = await applyLockdownState(ROUTER, router.sshPassword(), TWO);
    expect(applyResultMessage(state, TWO).ok).toBe(true);
    expect(router.reloads()).toBe(1);
    expect(sessions(router)).toBe(1);
    expect(shell.callsOf('apply_lockdown').map((a) => [a.host, a.catchAll, a.allowMacs])).toEqual([
      ['127.0.0.1', true, [A2, A1]],
    ]);
  });

  it('after a door answer lost past its work, reads the rules back and applies nothing again', async () => {
    const router = await lab.doorRouter({ key: await cloudKey(), ssh: true });
    router.write('tmp/.test/uhttpd/drop-answer', '');
    const state = await applyLockdownState(ROUTER, router.sshPassword(), TWO);
    expect(applyResultMessage(state, TWO).ok).toBe(true);
    expect(router.reloads()).toBe(1);
    expect(sessions(router)).toBe(0);
    expect(router.requests().map((r) => [r.method, r.status])).toEqual([
      ['POST', 0],
      ['GET', 200],
    ]);
  });

  it('with the door refusing and SSH refusing the password, shows the SSH refusal', async () => {
    // The router holds another key than the cloud's: the door refuses even a fresh one.
    const router = await lab.doorRouter({ key: OTHER, ssh: true });
    await expect(applyLockdownState(ROUTER, 'not-the-password', TWO)).rejects.toBe(SSH_REFUSED);
    expect(router.reloads()).toBe(0);
    expect(router.requests().map((r) => r.status)).toEqual([401, 401]);
  });

  it('off removes every lockdown rule and keeps the hand-written one, confirmed', async () => {
    const router = await lab.doorRouter({ key: await cloudKey(), ssh: true });
    // The fixture starts with older lockdown rules, the agent's cloud catch-all among them.
    expect(parseLockdownState(router.file('etc/config/firewall')).catchAll).toBe(true);
    const off = lockdownRequest('off', [A1], [A2]);
    const state = await applyLockdownState(ROUTER, router.sshPassword(), off);
    expect(state).toEqual({ catchAll: false, allowMacs: [], guestCovered: false });
    expect(applyResultMessage(state, off).ok).toBe(true);
    expect(lockdownNames(router)).toEqual([]);
    expect(firewall(router)).toContain(".name='Block TV'");
    expect(firewall(router)).toContain(".src_mac='11:22:33:44:55:66'");
    setIdTokenSource(null);
  });
});
