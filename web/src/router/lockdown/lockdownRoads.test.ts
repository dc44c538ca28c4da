// The two roads with the door client faked and the SSH commands answered by the fake shell.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../../bridge/testing/fakeShell';
import { setupProfile } from '../../core/testing/profileFixture';
import { applyLockdownState, readLockdownState } from './lockdownRoads';

const door = vi.hoisted(() => ({
  read: vi.fn<() => Promise<string | null>>(),
  apply: vi.fn<() => Promise<unknown>>(),
}));
vi.mock('../../agent', async (original) => ({
  ...(await original<typeof import('../../agent')>()),
  readDoorLockdown: door.read,
  applyDoorLockdownOutcome: door.apply,
}));

const { shell } = setupProfile();
const ROUTER = { id: 'rt_1', netHost: ' 10.213.0.7 ' };
const A = 'aa:bb:cc:00:00:01';
const B = 'aa:bb:cc:00:00:02';
const REQUEST = { catchAll: true, allowMacs: [B, A] };
const dump = (macs: string[]) =>
  [
    ...macs.flatMap((m, i) => [
      `firewall.cfg${i}.name='zorv_lk_allow_${i}'`,
      `firewall.cfg${i}.src_mac='${m}'`,
    ]),
    "firewall.cfg9.name='zorv_lk_deny'",
  ].join('\n');
const IN_FORCE = { catchAll: true, allowMacs: [A, B], guestCovered: false };
const SSH_REFUSED = 'SSH sign-in failed — check the router password.';

beforeEach(() => {
  door.read.mockReset();
  door.apply.mockReset();
});

describe('readLockdownState', () => {
  it('takes the door’s dump and asks nothing over SSH', async () => {
    door.read.mockResolvedValue(dump([A, B]));
    expect(await readLockdownState(ROUTER, 'pw')).toEqual(IN_FORCE);
    expect(shell.callsOf('read_lockdown')).toEqual([]);
  });

  it.each([
    ['gives nothing', () => door.read.mockResolvedValue(null)],
    ['throws', () => door.read.mockRejectedValue(new Error('boom'))],
  ])('falls back to SSH when the door %s', async (_what, arrange) => {
    arrange();
    shell.answer('read_lockdown', dump([B, A]));
    expect(await readLockdownState(ROUTER, 'pw')).toEqual(IN_FORCE);
    expect(shell.callsOf('read_lockdown')).toEqual([
      { host: '10.213.0.7', password: 'pw', port: null },
    ]);
  });

  it('hands an SSH failure on unchanged', async () => {
    door.read.mockResolvedValue(null);
    shell.answer('read_lockdown', failWith(SSH_REFUSED));
    await expect(readLockdownState(ROUTER, 'pw')).rejects.toBe(SSH_REFUSED);
  });
});

describe('applyLockdownState', () => {
  const sshApply = () => shell.callsOf('apply_lockdown');
  const sshApplied = {
    host: '10.213.0.7',
    password: 'pw',
    catchAll: true,
    allowMacs: [B, A],
    port: null,
  };

  it.each<[string, unknown, string | null, boolean]>([
    ['the door answered', { kind: 'answered', raw: dump([A, B]) }, null, false],
    ['the door refused', { kind: 'refused', status: 500, error: 'no uci' }, null, true],
    ['the door was not reached', { kind: 'unreached' }, null, true],
    ['the answer was lost and the rules are in force', { kind: 'unanswered' }, dump([A, B]), false],
    ['the answer was lost and the rules are not in force', { kind: 'unanswered' }, dump([A]), true],
  ])('%s', async (_what, outcome, readBack, overSsh) => {
    door.apply.mockResolvedValue(outcome);
    door.read.mockResolvedValue(readBack);
    shell.answer('apply_lockdown', `ZORV_LK_APPLIED\n${dump([A, B])}`);
    expect(await applyLockdownState(ROUTER, 'pw', REQUEST)).toEqual(IN_FORCE);
    expect(door.apply).toHaveBeenCalledWith(ROUTER, REQUEST);
    expect(sshApply()).toEqual(overSsh ? [sshApplied] : []);
  });

  it('after a lost answer, an unreadable router is applied over SSH', async () => {
    door.apply.mockResolvedValue({ kind: 'unanswered' });
    door.read.mockResolvedValue(null);
    shell.answer('read_lockdown', failWith('timed out'));
    shell.answer('apply_lockdown', `ZORV_LK_APPLIED\n${dump([A, B])}`);
    expect(await applyLockdownState(ROUTER, 'pw', REQUEST)).toEqual(IN_FORCE);
    expect(sshApply()).toEqual([sshApplied]);
  });

  it('hands an SSH failure on unchanged', async () => {
    door.apply.mockResolvedValue({ kind: 'unreached' });
    const text =
      'The router did not confirm the change — its firewall state is unknown. Reload to see what is actually applied.';
    shell.answer('apply_lockdown', failWith(text));
    await expect(applyLockdownState(ROUTER, 'pw', REQUEST)).rejects.toBe(text);
  });
});
