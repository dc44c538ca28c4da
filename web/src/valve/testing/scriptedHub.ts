// A hub scripted at the hub client's seam (the fake shell's `lan_http_request`), for panel and
// session tests under fake timers. Its LinkTap state holds a poll as a real hub may: a poll
// that names the current revision is answered only when the revision moves (a new record) or
// when its `wait` runs out, and `quietly` moves the figures without moving the revision, as a
// hub may while `remain_s` and `vol_l` change. The status lists `linktap`, and every valve
// command is recorded.
//
//   const hub = scriptHub(shell, { devId: 'D1', watering: '0', signal: 72 });
//   hub.valve = { ...hub.valve, watering: '1' };     // a new revision: held polls answer
//   hub.quietly({ remain_s: 30 });                   // same revision: held polls stay held
//   hub.valve = null;                                // the hub road fails
//   hub.hold = true;                                 // polls stay open until release()
//   hub.commands                                     // [{ devId, action, ... }]
import { failWith, type FakeArgs, type FakeShell } from '../../bridge/testing/fakeShell';

export const HUB_BASE = 'http://127.0.0.1:8722';
export const STATE_PATH = '/api/hub/linktap/state';

export interface ScriptedHub {
  /** The valve record; setting it moves the revision. */
  valve: Record<string, unknown> | null;
  /** Moves the record's figures without moving the revision. */
  quietly(patch: Record<string, unknown>): void;
  /** Hold state polls open until released, whatever their wait. */
  hold: boolean;
  readonly commands: Record<string, unknown>[];
  /** Answers the polls held so far with the current valve. */
  release(): void;
  /** How many state polls were sent. */
  statePolls(): number;
  /** The `wait` of each state poll, in order (0 when it asked none). */
  waits(): number[];
}

const ok = (body: unknown) => ({ status: 200, body: JSON.stringify(body), headers: {} });

export function scriptHub(shell: FakeShell, initial: Record<string, unknown> | null): ScriptedHub {
  let rev = 1;
  let record = initial;
  // Polls waiting for the next revision (or their wait), and those held by `hold`.
  const waiting = new Set<() => void>();
  const held: (() => void)[] = [];
  const stateAnswer = () =>
    record ? ok({ rev, valves: [record] }) : failWith('connection refused');
  const queryOf = (url: string) => new URL(url).searchParams;
  const hub: ScriptedHub = {
    get valve() {
      return record;
    },
    set valve(next) {
      record = next;
      rev += 1;
      for (const answer of [...waiting]) answer();
    },
    quietly(patch) {
      if (record) record = { ...record, ...patch };
    },
    hold: false,
    commands: [],
    release() {
      for (const answer of held.splice(0)) answer();
    },
    statePolls: () =>
      shell.callsOf('lan_http_request').filter((a) => String(a.url).includes(STATE_PATH)).length,
    waits: () =>
      shell
        .callsOf('lan_http_request')
        .filter((a) => String(a.url).includes(STATE_PATH))
        .map((a) => Number(queryOf(String(a.url)).get('wait') ?? 0)),
  };
  shell.answer('lan_http_request', (args: FakeArgs) => {
    const url = String(args.url);
    if (url.startsWith(HUB_BASE + STATE_PATH)) {
      if (hub.hold) return new Promise((resolve) => held.push(() => resolve(stateAnswer())));
      const q = queryOf(url);
      const wait = Number(q.get('wait') ?? 0);
      if (!record || q.get('since') !== String(rev) || !(wait > 0)) return stateAnswer();
      return new Promise((resolve) => {
        const answer = () => {
          clearTimeout(timer);
          waiting.delete(answer);
          resolve(stateAnswer());
        };
        const timer = setTimeout(answer, wait * 1000);
        waiting.add(answer);
      });
    }
    if (url === `${HUB_BASE}/api/hub/status`) return ok({ capabilities: ['linktap'] });
    if (url === `${HUB_BASE}/api/hub/linktap/valve`) {
      hub.commands.push(JSON.parse(String(args.body)) as Record<string, unknown>);
      return ok({ ok: true });
    }
    return failWith('connection refused');
  });
  return hub;
}
