// How a door lockdown apply ended, told apart by what the LAN command answered: a request that
// never reached the door, one the door refused, and one sent whose answer was lost.
import { describe, expect, it } from 'vitest';
import { failWith, type FakeAnswer } from '../bridge/testing/fakeShell';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  applyDoorLockdown,
  applyDoorLockdownOutcome,
  type DoorLockdownOutcome,
} from './agentClient';

const { shell } = setupProfile();
const ROUTER = { id: 'rt_1', netHost: '10.213.0.7' };
const REQUEST = { catchAll: true, allowMacs: ['aa:bb:cc:00:00:01'] };
const reply = (status: number, body: string) => ({ status, body, headers: {} });

describe('applyDoorLockdownOutcome', () => {
  it.each<[string, FakeAnswer, DoorLockdownOutcome]>([
    [
      'a dump',
      reply(200, '{"ok":true,"raw":"ZORV_LK_NONE"}'),
      { kind: 'answered', raw: 'ZORV_LK_NONE' },
    ],
    ['an answer without its dump', reply(200, '{"ok":true}'), { kind: 'unanswered' }],
    ['no key on the router', reply(503, ''), { kind: 'unreached' }],
    [
      'a refusal',
      reply(500, '{"error":"uci is unavailable on this router"}'),
      {
        kind: 'refused',
        status: 500,
        error: 'The router refused: uci is unavailable on this router (HTTP 500)',
      },
    ],
    ['connection refused', failWith('Request failed: connection refused'), { kind: 'unreached' }],
    ['a time-out', failWith('Request failed: timed out after 45000 ms'), { kind: 'unanswered' }],
    [
      'a connection closed before the answer',
      failWith('Request failed: connection closed before any answer'),
      { kind: 'unanswered' },
    ],
  ])('%s', async (_what, answer, outcome) => {
    setItem('lt_active_vehicle_id', 'v_1');
    setItem('lt_hublite_key_v_1_rt_1', 'k'.repeat(64));
    shell.answer('lan_http_request', answer);
    expect(await applyDoorLockdownOutcome(ROUTER, REQUEST)).toEqual(outcome);
    const [call] = shell.callsOf('lan_http_request');
    expect([call?.url, call?.method, call?.body, call?.timeoutMs]).toEqual([
      'http://10.213.0.7:8181/cgi-bin/mgmt?action=lockdown&catch=1',
      'POST',
      'aa:bb:cc:00:00:01',
      45_000,
    ]);
    // The older call keeps its shape: the dump or nothing.
    expect(await applyDoorLockdown(ROUTER, REQUEST)).toBe(
      outcome.kind === 'answered' ? outcome.raw : null,
    );
  });

  it('is unreached without an address or a key, sending nothing', async () => {
    expect(await applyDoorLockdownOutcome({ id: 'rt_1', netHost: ' ' }, REQUEST)).toEqual({
      kind: 'unreached',
    });
    expect(await applyDoorLockdownOutcome(ROUTER, REQUEST)).toEqual({ kind: 'unreached' });
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });
});
