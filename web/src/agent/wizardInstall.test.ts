// The Add Router wizard's install step over the real enrolment client (its cloud calls answered
// by a fetch table) and the fake shell's installer.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../bridge/testing/fakeShell';
import { setIdTokenSource } from '../core/cloudAuth';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { cloudFetch, type CloudAnswer } from './testing/cloudFetch';
import { installAgentAfterAdd, NEEDS_DESKTOP_TEXT, REPORTING_ON_TEXT } from './wizardInstall';

// The agent's report base is a deployment setting of its own, apart from the cloud API base.
vi.mock('../bridge/deployment', async (original) => ({
  ...(await original<typeof import('../bridge/deployment')>()),
  agentCloudBase: 'https://agent.example.test:8788',
}));

const { shell } = setupProfile();
const ROUTER = { id: 'tqm_net_0a1b2c3d4e5f' };

function answerEnrol(answer: CloudAnswer) {
  vi.stubGlobal('fetch', cloudFetch({ 'POST /api/agent/enroll': answer }).fetchFn);
}

beforeEach(() => {
  setItem('lt_active_vehicle_id', 'v_wiz000001');
  setIdTokenSource(() => 'id-token');
  answerEnrol({ status: 200, body: { token: 'tok-123' } });
});
afterEach(() => vi.unstubAllGlobals());

const input = (scheduleSeconds: number) => ({
  router: ROUTER,
  address: ' 192.168.8.1 ',
  password: 'router-pw',
  scheduleSeconds,
});

describe('installAgentAfterAdd', () => {
  it('installs with the schedule as the position interval and the modem at twice it, 300 at least', async () => {
    shell.answer('install_router_agent', '');
    const steps: string[] = [];
    for (const [seconds, gps, modem] of [
      [900, 900, 1800],
      [30, 30, 300],
    ]) {
      expect(
        await installAgentAfterAdd({ ...input(seconds as number), onStep: (s) => steps.push(s) }),
      ).toBe(REPORTING_ON_TEXT);
      const call = shell.callsOf('install_router_agent').at(-1) as Record<string, string>;
      expect(call.host).toBe('192.168.8.1');
      expect(call.password).toBe('router-pw');
      expect(call.config).toContain(`GPS_INTERVAL=${gps}\n`);
      expect(call.config).toContain(`MODEM_INTERVAL=${modem}\n`);
      expect(call.config).toContain('DEVICE_TOKEN="tok-123"');
      expect(call.config).toContain('WORKER_URL="https://agent.example.test:8788"\n');
      expect(call.config).not.toContain('HUB_LITE_ENABLED');
    }
    expect(steps.slice(0, 2)).toEqual([
      'Issuing this router a key…',
      'Installing the reporter on the router…',
    ]);
  });

  it("shows the installer's answer, or why enrolment or the install failed", async () => {
    shell.answer('install_router_agent', 'Hub-lite installed and running.');
    expect(await installAgentAfterAdd(input(300))).toBe('Hub-lite installed and running.');
    shell.answer('install_router_agent', failWith('SSH sign-in failed.'));
    expect(await installAgentAfterAdd(input(300))).toBe(
      'Added, but cloud reporting could not be installed: SSH sign-in failed. You can retry from its settings.',
    );
    answerEnrol({ status: 500, body: { error: 'boom' } });
    expect(await installAgentAfterAdd(input(300))).toBe(
      'Added, but cloud reporting could not be set up: boom. You can retry from its settings.',
    );
  });

  it('stops after the key outside the desktop', async () => {
    shell.uninstall();
    expect(await installAgentAfterAdd(input(300))).toBe(NEEDS_DESKTOP_TEXT);
    expect(shell.callsOf('install_router_agent')).toEqual([]);
  });
});
