// A valve session against the hub stand-in in real time: its long poll is answered only when
// the hub's revision moves or the wait runs out, and the run's remaining time and volume move
// with the clock without moving the revision. The poll and the commands travel through the
// real bridge (lan_http_request as the real native command through berthlark-ipc) to a hub on
// a free loopback port. No clock is stepped here: what the session sees is what a real hub
// would let it see.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { pollHubLinkTapState } from '../../hub/hubClient';
import { seedHubKey, setupHubStandIn } from '../../hub/testing/hubStandIn';
import { answerLanHttpNatively } from '../../hub/testing/nativeLanHttp';
import { CUT_OFF_TEXT, RESTART_SCHEDULED_TEXT, RESTART_SKIPPED_TEXT } from '../runRules';
import { sessionConfig } from '../testing/sessionConfig';
import { defaultPorts } from './ports';
import type { ValveSessionConfig } from './types';
import { ValveSession } from './ValveSession';

const { shell } = setupProfile();

const VID = 'v_1';
const VALVE = 'D1';
// 60 L/min: a litre a second.
const stand = setupHubStandIn({ valves: [{ id: VALVE, gatewayId: 'GW1', speed: 60 }] });

let log: { at: number; message: string }[];
let sessions: ValveSession[];

beforeEach(async () => {
  answerLanHttpNatively(shell);
  await seedHubKey(stand, VID);
  setItem('lt_unit', 'metric');
  // The valve meters but does not hold its own cap: only the session's cut-off can close it.
  await stand.control.valve(VALVE, 'set', { enforceCap: false, meters: true });
  log = [];
  sessions = [];
});

afterEach(() => {
  for (const s of sessions) s.dispose();
});

function mount(patch: Partial<ValveSessionConfig> = {}) {
  const session = new ValveSession(
    sessionConfig({
      deviceId: VALVE,
      gatewayIp: '127.0.0.2',
      isLocalPollingActive: true,
      ...patch,
    }),
    defaultPorts({ addLog: (_t, message) => void log.push({ at: Date.now(), message }) }),
  );
  sessions.push(session);
  session.start();
  return session;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const status = () => stand.hub.model.status(VALVE);

async function opens(): Promise<number> {
  const requests = await stand.control.requests();
  return requests.filter(
    (r) => r.path === '/api/hub/linktap/valve' && (r.body as { action?: string }).action === 'open',
  ).length;
}

/** Waits until `probe` holds, sampling the shown status each second meanwhile. */
async function sampling(
  session: ValveSession,
  seen: Set<string>,
  probe: () => boolean | Promise<boolean>,
  limitMs: number,
): Promise<void> {
  const end = Date.now() + limitMs;
  while (!(await probe())) {
    if (Date.now() > end) throw new Error('gave up waiting');
    seen.add(session.getSnapshot().connectionStatus);
    await sleep(1_000);
  }
}

describe('a session against a hub that holds its polls', () => {
  it('the stand-in holds a poll for its whole wait while the run moves its figures', async () => {
    await stand.control.valve(VALVE, 'open', { durationSecs: 600 });
    const litres = (answer: { valves?: unknown[] }) =>
      Number((answer.valves?.[0] as { vol_l?: unknown } | undefined)?.vol_l);
    const first = await pollHubLinkTapState();
    const asked = Date.now();
    const held = await pollHubLinkTapState({ since: first.rev as number, waitSecs: 3 });
    // Answered at the end of its wait, with the same revision and more water counted.
    expect(Date.now() - asked).toBeGreaterThanOrEqual(2_900);
    expect(held.rev).toBe(first.rev);
    expect(litres(held)).toBeGreaterThan(litres(first));
  });

  it('a 10 L cut-off at 60 L/min closes before 16 L are counted', { timeout: 90_000 }, async () => {
    const session = mount();
    await sampling(
      session,
      new Set(),
      () => session.getSnapshot().connectionStatus === 'connected',
      20_000,
    );
    const seen = new Set<string>();
    await session.startRun(30, 10);
    await sampling(session, seen, () => status()?.watering === false, 40_000);
    expect(log.map((l) => l.message)).toContain(CUT_OFF_TEXT);
    expect(status()?.volume).toBeGreaterThanOrEqual(10);
    expect(status()?.volume).toBeLessThan(16);
    // And after the stop it stays connected.
    for (let i = 0; i < 20; i++) {
      seen.add(session.getSnapshot().connectionStatus);
      await sleep(1_000);
    }
    expect([...seen]).toEqual(['connected']);
  });

  it(
    'a 1-minute Normal Run ended by its timer restarts 5 s after its end, connected all along',
    { timeout: 240_000 },
    async () => {
      const session = mount({
        autoRestart: true,
        normalRun: { daily: false, hours: 0, minutes: 1, volume: 500 },
      });
      await sampling(
        session,
        new Set(),
        () => session.getSnapshot().connectionStatus === 'connected',
        20_000,
      );
      const seen = new Set<string>();
      await session.startRun(1, 500);
      const started = Date.now();
      // Sampled every second for two minutes from the start: the run, its end and the restart.
      await sampling(session, seen, async () => (await opens()) >= 2, 100_000);
      const restartedAt = Date.now();
      const scheduled = log.find((l) => l.message === RESTART_SCHEDULED_TEXT);
      expect(scheduled).toBeDefined();
      expect(log.map((l) => l.message)).not.toContain(RESTART_SKIPPED_TEXT);
      // The run ends 60 s after its open; the restart follows its log line by 5 s.
      expect((scheduled?.at ?? 0) - started).toBeGreaterThanOrEqual(59_000);
      expect(restartedAt - (scheduled?.at ?? 0)).toBeGreaterThanOrEqual(4_500);
      expect(restartedAt - (scheduled?.at ?? 0)).toBeLessThan(10_000);
      while (Date.now() - started < 120_000) {
        seen.add(session.getSnapshot().connectionStatus);
        await sleep(1_000);
      }
      expect([...seen]).toEqual(['connected']);
      await session.stop('manual');
    },
  );
});
