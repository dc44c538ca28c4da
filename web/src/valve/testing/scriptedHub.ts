// A hub scripted at the hub client's seam (the fake shell's `lan_http_request`), for panel
// tests under fake timers: the LinkTap state answers with the valve record the test holds
// (or fails, or stays held), the status lists `linktap`, and every valve command is recorded.
//
//   const hub = scriptHub(shell, { devId: 'D1', watering: '0', signal: 72 });
//   hub.valve = { ...hub.valve, watering: '1' };     // the next answers
//   hub.valve = null;                                // the hub road fails
//   hub.hold = true;                                 // a long poll the hub keeps open
//   hub.commands                                     // [{ devId, action, ... }]
import { failWith, type FakeArgs, type FakeShell } from '../../bridge/testing/fakeShell';

export const HUB_BASE = 'http://127.0.0.1:8722';
export const STATE_PATH = '/api/hub/linktap/state';

export interface ScriptedHub {
  valve: Record<string, unknown> | null;
  /** Hold state polls open until released. */
  hold: boolean;
  readonly commands: Record<string, unknown>[];
  /** Answers the polls held so far with the current valve. */
  release(): void;
  /** How many state polls were sent. */
  statePolls(): number;
}

const ok = (body: unknown) => ({ status: 200, body: JSON.stringify(body), headers: {} });

export function scriptHub(shell: FakeShell, valve: Record<string, unknown> | null): ScriptedHub {
  let rev = 0;
  const held: (() => void)[] = [];
  const hub: ScriptedHub = {
    valve,
    hold: false,
    commands: [],
    release() {
      for (const answer of held.splice(0)) answer();
    },
    statePolls: () =>
      shell.callsOf('lan_http_request').filter((a) => String(a.url).includes(STATE_PATH)).length,
  };
  const stateAnswer = () =>
    hub.valve ? ok({ rev: ++rev, valves: [hub.valve] }) : failWith('connection refused');
  shell.answer('lan_http_request', (args: FakeArgs) => {
    const url = String(args.url);
    if (url.startsWith(HUB_BASE + STATE_PATH)) {
      if (!hub.hold) return stateAnswer();
      return new Promise((resolve) => held.push(() => resolve(stateAnswer())));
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
