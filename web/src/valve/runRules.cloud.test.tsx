// The run rules against the hub stand-in: the polling loop's long polls and the command hook's
// valve commands travel through the real bridge (lan_http_request runs as the real native
// command through berthlark-ipc) to a hub on a free loopback port. The valve's time is moved
// with the stand-in's clock, so each step is a change the held long poll answers at once.
import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { setupProfile } from '../core/testing/profileFixture';
import { seedHubKey, setupHubStandIn } from '../hub/testing/hubStandIn';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { CUT_OFF_TEXT } from './runRules';
import { useRunRulesValve, type RunRulesValveProps } from './testing/runRulesValve';

const { shell } = setupProfile();

const VID = 'v_1';
const VALVE = 'D1';
const TAKE_OVER_TEXT =
  'Manual valve open detected — overriding with Normal Run (1439m, 100 gal limit).';

let log: string[];

// 6 L/min: a step of one minute is 6 L, and real time adds only 0.1 L a second.
const stand = setupHubStandIn({ valves: [{ id: VALVE, gatewayId: 'GW1', speed: 6 }] });

beforeEach(async () => {
  answerLanHttpNatively(shell);
  await seedHubKey(stand, VID);
  log = [];
});

function mount(props: Omit<RunRulesValveProps, 'addLog'> = {}) {
  return renderHook(() =>
    useRunRulesValve({ deviceId: VALVE, addLog: (_t, m) => log.push(m), ...props }),
  );
}

async function valveCommands(): Promise<Record<string, unknown>[]> {
  return (await stand.control.requests())
    .filter((r) => r.path === '/api/hub/linktap/valve')
    .map((r) => r.body as Record<string, unknown>);
}

const status = () => stand.hub.model.status(VALVE);
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe('against the hub stand-in', () => {
  it('closes a run whose cap the valve ignores when the volume reaches the target', async () => {
    await stand.control.valve(VALVE, 'set', { enforceCap: false });
    const view = mount();
    await waitFor(() => expect(view.result.current.polling.connectionStatus).toBe('connected'));
    await act(() => view.result.current.commands.executeStartCommand(10, 10));
    // Old enough to be acknowledged by the next answer.
    await sleep(1_600);

    await stand.control.step(60_000);
    await waitFor(() => expect(view.result.current.session.expectedState).toBeNull());
    expect(status()?.watering).toBe(true);
    expect((await valveCommands()).map((c) => c.action)).toEqual(['open']);

    await stand.control.step(60_000);
    await waitFor(() => expect(status()?.watering).toBe(false));
    expect((await valveCommands()).map((c) => c.action)).toEqual(['open', 'close']);
    expect(log.filter((m) => m === CUT_OFF_TEXT)).toHaveLength(1);
    // The stand-in ran past its own cap of 10 L until the app's close arrived.
    expect(status()?.volume).toBeGreaterThanOrEqual(10);
    expect(status()?.volume).toBeLessThan(13);
  });

  it('takes over an outside run with no cap, once', async () => {
    const view = mount();
    await waitFor(() => expect(view.result.current.polling.connectionStatus).toBe('connected'));
    await stand.control.valve(VALVE, 'external');

    await waitFor(() => expect(log).toContain(TAKE_OVER_TEXT));
    await waitFor(async () =>
      expect((await stand.control.valves()).valves[0]?.run).toMatchObject({
        live: true,
        external: false,
        capL: 379,
        mode: 'normal',
      }),
    );
    await sleep(1_600);
    await stand.control.step(1_000);
    await stand.control.step(1_000);
    await waitFor(() => expect(view.result.current.session.expectedState).toBeNull());
    expect(await valveCommands()).toEqual([
      { devId: VALVE, action: 'open', durationSecs: 86_340, volumeCapL: 379, mode: 'normal' },
    ]);
    expect(log.filter((m) => m === TAKE_OVER_TEXT)).toHaveLength(1);
  });
});
