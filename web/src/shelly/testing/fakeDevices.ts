// Shelly devices as the fake shell's `lan_http_request` answers them, for the jsdom suites of
// the cards: each host answers "Shelly.GetStatus" with its current status and "Switch.Set" by
// setting the output in it, refuses, or hangs until the test lets it go.
//
//   const lan = fakeShellyLan(shell);
//   lan.set('10.0.0.8', statuses['pm1:0']);
//   lan.set('10.0.0.9', 'refuse');
//   expect(lan.reads('10.0.0.8')).toBe(1);
import { failWith, type FakeShell } from '../../bridge/testing/fakeShell';

export type FakeDevice = Readonly<Record<string, unknown>> | 'refuse' | 'hang';

export interface FakeShellyLan {
  set(host: string, device: FakeDevice): void;
  /** "Shelly.GetStatus" calls to `host` so far. */
  reads(host: string): number;
  /** Ends every hung request with a refusal. */
  release(): void;
}

interface Frame {
  id?: unknown;
  method?: unknown;
  params?: { id?: unknown; on?: unknown };
}

type Status = Record<string, unknown>;

function answer(status: Status, frame: Frame): Status {
  if (frame.method === 'Shelly.GetStatus') return { result: status };
  const sw = status[`switch:${String(frame.params?.id)}`] as Status | undefined;
  if (frame.method === 'Switch.Set' && sw && typeof frame.params?.on === 'boolean') {
    const wasOn = sw.output === true;
    sw.output = frame.params.on;
    return { result: { was_on: wasOn } };
  }
  return { error: { code: 404, message: `No handler for ${String(frame.method)}` } };
}

export function fakeShellyLan(shell: FakeShell): FakeShellyLan {
  const devices = new Map<string, Status | 'refuse' | 'hang'>();
  const hung: (() => void)[] = [];
  shell.answer('lan_http_request', (args) => {
    const host = new URL(String(args.url)).host;
    const device = devices.get(host) ?? 'refuse';
    if (device === 'refuse') return failWith(`connection refused: ${host}`);
    if (device === 'hang') {
      return new Promise((resolve) => hung.push(() => resolve(failWith(`timed out: ${host}`))));
    }
    const frame = JSON.parse(String(args.body)) as Frame;
    return {
      status: 200,
      body: JSON.stringify({ id: frame.id, src: host, ...answer(device, frame) }),
      headers: { 'content-type': 'application/json' },
    };
  });
  return {
    set: (host, device) =>
      devices.set(host, typeof device === 'string' ? device : structuredClone(device)),
    reads: (host) =>
      shell
        .callsOf('lan_http_request')
        .filter((a) => new URL(String(a.url)).host === host)
        .filter((a) => (JSON.parse(String(a.body)) as Frame).method === 'Shelly.GetStatus').length,
    release: () => hung.splice(0).forEach((end) => end()),
  };
}
