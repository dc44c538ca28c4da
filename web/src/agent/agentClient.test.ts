// The agent client's fixed parts, in a browser build: the commands offered, the result and
// refusal texts, and a door that is never tried. The roads themselves are the .agent suites'.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import {
  AGENT_COMMANDS,
  agentCommandResultText,
  applyDoorLockdown,
  doorErrorText,
  doorRequest,
  readDoorLockdown,
  readDoorStatus,
} from './agentClient';

vi.mock('../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const { shell } = setupProfile();

afterEach(() => {
  vi.restoreAllMocks();
});

describe('the commands offered', () => {
  it('are the agent’s verbs without the interval ones, in order, with labels and warnings', () => {
    expect(AGENT_COMMANDS.map((c) => [c.cmd, c.label, c.consequence])).toEqual([
      ['report_now', 'Report now', null],
      [
        'local_admin_off',
        'Turn off local administration',
        'Disables SSH and the router’s own web interface. Nobody can log into the router on site — including you. Management continues through this app. Recovering local access without the app means a factory reset, which erases the router’s settings.',
      ],
      [
        'local_admin_on',
        'Turn local administration back on',
        'Re-enables SSH and the router’s web interface, so anyone with physical access and the password can log in on site.',
      ],
      [
        'lockdown_on',
        'Lock down traffic (cloud only)',
        'Blocks every device on the vehicle network from reaching the internet directly. Sensors keep reporting through the hub, and management through this app keeps working. Devices that talk to their own clouds will stop until you release the lockdown.',
      ],
      [
        'lockdown_off',
        'Release traffic lockdown',
        'Restores normal internet access for devices on the vehicle network.',
      ],
      ['reboot', 'Reboot router', 'Takes the whole vehicle network down for a minute or two.'],
      ['reboot_modem', 'Restart modem', 'Drops cellular for about 30 seconds.'],
      ['gps_on', 'Turn GPS on', null],
      [
        'reset_data',
        'Reset data counter',
        'Zeroes the router’s byte counter — use it when your plan cycle rolls over.',
      ],
      [
        'self_update',
        'Update the reporting agent',
        'The router installs the newest signed version and restarts the agent. If the new one fails to start, it puts the previous one back by itself.',
      ],
      [
        'rollback_agent',
        'Roll back the reporting agent',
        'Restores the version that was running before the last update.',
      ],
    ]);
  });
});

describe('texts', () => {
  it('a result line for each road and for a failure with or without its text', () => {
    const cases: [Parameters<typeof agentCommandResultText>[0], string][] = [
      [{ ok: true, door: 'lan' }, 'Done — restart modem ran on the router just now.'],
      [
        { ok: true, door: 'cloud', pending: 2 },
        'Queued — restart modem will run when the router next checks in (usually within a few minutes).',
      ],
      [{ ok: false, door: 'cloud', error: 'forbidden' }, 'forbidden'],
      [{ ok: false, door: 'lan', error: '' }, 'Could not send that to the router.'],
      [{ ok: false, door: 'cloud' }, 'Could not send that to the router.'],
    ];
    for (const [result, text] of cases) {
      expect(agentCommandResultText(result, 'Restart modem')).toBe(text);
    }
  });

  it('a door refusal: the JSON error, else the body, at most 200 characters', () => {
    expect(doorErrorText(400, '{"error":"catch=0|1 required"}\r\n')).toBe(
      'The router refused: catch=0|1 required (HTTP 400)',
    );
    expect(doorErrorText(500, `  ${'é'.repeat(201)}  `)).toBe(
      `The router refused: ${'é'.repeat(200)} (HTTP 500)`,
    );
    expect(doorErrorText(502, '{"error":7}')).toBe('The router refused: {"error":7} (HTTP 502)');
    expect(doorErrorText(418, ' \r\n')).toBe('The router refused the request (HTTP 418).');
    // The two statuses with their own texts say them whatever the body.
    expect(doorErrorText(401, '{"error":"unauthorized"}')).toMatch(
      /^This router did not recognise/,
    );
    expect(doorErrorText(404, '')).toMatch(/older than 0\.14\.3\.$/);
  });
});

describe('a browser build', () => {
  it('never tries the door, not even for its key', async () => {
    setItem('lt_active_vehicle_id', 'v_1');
    // A key at hand, so only the build stops the request.
    setItem('lt_hublite_key_v_1_rt_1', 'a'.repeat(64));
    const fetchSpy = vi.spyOn(globalThis, 'fetch');
    const router = { id: 'rt_1', netHost: '127.0.0.1', netAgentEnrolled: true };
    expect(await doorRequest(router, 'action=status')).toBeNull();
    expect(await readDoorStatus(router)).toBeNull();
    expect(await readDoorLockdown(router)).toBeNull();
    expect(
      await applyDoorLockdown(router, { catchAll: true, allowMacs: ['aa:bb:cc:00:00:01'] }),
    ).toBeNull();
    expect(shell.callsOf('lan_http_request')).toEqual([]);
    expect(fetchSpy).not.toHaveBeenCalled();
  });
});
