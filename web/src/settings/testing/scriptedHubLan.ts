// A hub on the fake shell's lan_http_request for the hub panel and card: its status, ping and
// config answers from a small state, failures and held answers on demand, and a log of what
// reached it. Anything else finds nothing listening (so the client's relay fails too).
import { failWith, type FakeArgs, type FakeFailure } from '../../bridge/testing/fakeShell';
import type { FakeShell } from '../../bridge/testing/fakeShell';

export const UNREACHABLE = 'connect: Connection refused';

type Answer = { status: number; body: string; headers: Record<string, string> } | FakeFailure;

export interface ScriptedHubLan {
  /** The hub's status fields; `down` makes every hub path refuse the connection. */
  status: Record<string, unknown>;
  ping: { ok: boolean; registered: boolean };
  /** When set, every status read gets this in place of the fields (a body-less answer, say). */
  statusAnswer: Answer | null;
  down: boolean;
  /** Answers for `METHOD path` in place of the state's, once each, oldest first. */
  scripted: Map<string, Answer[]>;
  /** `METHOD path` of every request that reached the hub, in order. */
  log: string[];
  /** Bodies of the POSTs the hub took, in order. */
  posted: { path: string; body: unknown }[];
  /** Holds the next answer to `METHOD path` until the returned function is called. */
  hold(route: string): () => void;
  count(route: string): number;
}

/** Body-less answers a hub may give where JSON is expected. */
export const NO_CONTENT: Answer = { status: 204, body: '', headers: {} };
export const EMPTY_OK: Answer = { status: 200, body: '', headers: {} };

export const json = (status: number, value: unknown): Answer => ({
  status,
  body: JSON.stringify(value),
  headers: {},
});

export function scriptHubLan(shell: FakeShell): ScriptedHubLan {
  const holds = new Map<string, Promise<void>>();
  const hub: ScriptedHubLan = {
    status: {
      hubId: 'hub_standin01',
      name: 'Hub — this computer',
      version: '2.4.1',
      platform: 'macos-arm64',
      heartbeatSecs: 60,
      enabled: true,
      updateAvailable: '',
    },
    ping: { ok: true, registered: false },
    statusAnswer: null,
    down: false,
    scripted: new Map(),
    log: [],
    posted: [],
    hold(route) {
      let release = () => {};
      holds.set(route, new Promise<void>((r) => (release = r)));
      return () => {
        holds.delete(route);
        release();
      };
    },
    count: (route) => hub.log.filter((r) => r === route).length,
  };

  const answer = (route: string, body: unknown): Answer => {
    const queued = hub.scripted.get(route);
    if (queued && queued.length > 0) return queued.shift() as Answer;
    switch (route) {
      case 'GET /api/hub/ping':
        return json(200, hub.ping);
      case 'GET /api/hub/status':
        return hub.statusAnswer ?? json(200, hub.status);
      case 'POST /api/hub/config':
        Object.assign(hub.status, body);
        return json(200, { ok: true });
      case 'POST /api/hub/update':
        return json(200, { ok: true });
      default:
        return json(404, { error: 'not found' });
    }
  };

  shell.answer('lan_http_request', async (args: FakeArgs) => {
    const url = new URL(String(args.url));
    if (url.host !== '127.0.0.1:8722' || hub.down) return failWith(UNREACHABLE);
    const route = `${String(args.method ?? 'GET')} ${url.pathname}`;
    hub.log.push(route);
    const body: unknown = typeof args.body === 'string' ? JSON.parse(args.body) : undefined;
    if (body !== undefined) hub.posted.push({ path: url.pathname, body });
    const held = holds.get(route);
    if (held) await held;
    return answer(route, body);
  });
  return hub;
}
