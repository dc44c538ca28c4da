// The LAN listener in the real program under a hostile peer (scripts/shell-runs/listener-load.sh):
// the page hands over the run's key, shows the listener answering, then waits while the lan
// side runs its load and sends one valid flood report, which must arrive as its two events.
//
// --e2e-args: {key: the run's throwaway listener key, lan: the lan side's address}.
import { listenNative } from '../../../src/bridge/linktapHttp';
import { args, note, same, sleep, takeOverPage, test, until } from '../../harness';

const a = args<{ key: string; lan: string }>();
const seen: [string, string][] = [];
const device = (d: string) => seen.filter(([, p]) => p.includes(`"device":"${d}"`));

test(
  'the listener admits a report with the key the page handed over',
  async () => {
    await listenNative('flood-alarm', (e) => seen.push(['flood-alarm', JSON.stringify(e.payload)]));
    await listenNative('shelly-local-event', (e) =>
      seen.push(['shelly-local-event', JSON.stringify(e.payload)]),
    );
    // The page's own root hands over its key once it mounts: let that land first.
    await takeOverPage();
    await sleep(500);
    const bridge = window.__BERTHLARK_IPC__;
    if (!bridge) throw new Error('the shell bridge is missing');
    await bridge.invoke('set_listener_key', { key: a.key });
    const res = (await bridge.invoke('lan_http_request', {
      url: `http://127.0.0.1:3030/api/shelly?vid=v_1&device=before-load&event=ping&k=${a.key}`,
    })) as { status: number; body: string };
    same([res.status, res.body], [200, 'OK'], 'the answer');
    await until(() => device('before-load').length === 1, 'the report in the page', 10000);
  },
  { timeoutMs: 40000 },
);

test(
  'after the load a valid flood report arrives as flood-alarm, then its Shelly payload',
  async () => {
    seen.length = 0;
    note('listener-load: waiting for the load');
    await until(() => device('after-load').length > 0, 'the report sent after the load', 150000);
    await sleep(200);
    same(
      seen,
      [
        ['flood-alarm', 'null'],
        [
          'shelly-local-event',
          JSON.stringify({
            device: 'after-load',
            event: 'flood.alarm',
            ip: a.lan,
            vid: 'v_1',
          }),
        ],
      ],
      'the events since the load began',
    );
  },
  { timeoutMs: 170000 },
);
