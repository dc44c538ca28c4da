// The front end's bridge modules in the real program: shell recognition, commands and their
// plain-string refusals, the page policy in front of unifiedFetch, the gateway road, native
// events (in the event test host), and plain http through lan_http_request.
//
// --e2e-args (every member optional):
//   localIpv4s   what local_ipv4s must answer (the namespace's addresses)
//   omittedPort  a loopback port the page policy does not list (9 when absent)
//   lan          {device: "10.213.0.7"}: the device stand-in on the harness's lan side, its
//                script answering "/auth" with 401 and a WWW-Authenticate challenge and
//                "/post" with 200. Its cases run only when local_ipv4s shows the harness's
//                app side (10.213.0.1 and nothing else but loopback). The runner checks the
//                stand-in's log afterwards: GET with Accept "*/*" and no Content-Type for
//                "/auth", the POST's body and headers byte for byte, nothing for "/x".
//   https        {port, control}: the https fixture (testbed/https-fixture) on loopback, the
//                program trusting its CA; its "/log" answers on the control port.
//   opener       true when the desktop's link handler is the runner's recorder. The runner
//                clicks the window at "bridge: click 1" (the refused link's window.open needs
//                a gesture to reach the shell at all), counts the windows at "bridge: count
//                the windows", and then expects the recorder to hold the help link alone.
import {
  invokeNative,
  isNativeShell,
  listenNative,
  unifiedFetch,
} from '../../../src/bridge/linktapHttp';
import { openLink } from '../../../src/bridge/links';
import { routedFetch } from '../../../src/bridge/nativeFetch';
import { args, equal, note, ok, rejection, same, sleep, test, until } from '../../harness';

interface Args {
  localIpv4s?: string[];
  omittedPort?: number;
  lan?: { device: string };
  https?: { port: number; control: number };
  opener?: boolean;
}

const a = args<Args | undefined>() ?? {};
const omittedPort = a.omittedPort ?? 9;
const APP_SIDE = '10.213.0.1';

test('isNativeShell is true in the shell', () => {
  equal(isNativeShell(), true, 'isNativeShell()');
});

test('invokeNative("local_ipv4s") resolves the addresses of this computer', async () => {
  const v = await invokeNative<string[]>('local_ipv4s');
  ok(Array.isArray(v), `expected an array, got ${JSON.stringify(v)}`);
  for (const ip of v) ok(/^\d{1,3}(\.\d{1,3}){3}$/.test(ip), `not an IPv4 address: ${ip}`);
  if (a.localIpv4s) same(v, a.localIpv4s, 'local_ipv4s');
});

test('a command name is exact: "Local_ipv4s" rejects with the plain text', async () => {
  const e = await rejection(invokeNative('Local_ipv4s'), 'invokeNative');
  equal(e, 'unknown command: Local_ipv4s', 'rejection');
});

test('unifiedFetch GET to plain http is refused by the page policy', async () => {
  const e = await rejection(
    unifiedFetch(`http://127.0.0.1:${omittedPort}/x`, { method: 'GET' }),
    'unifiedFetch',
  );
  ok(e instanceof TypeError, `expected the page fetch's TypeError, got ${String(e)}`);
});

test('unifiedFetch POST to plain http takes the gateway command', async () => {
  // Nothing listens on port 80 here: the command's own plain-string refusal comes back, not
  // the page fetch's TypeError.
  const direct = await rejection(
    invokeNative('raw_linktap_post', { ip: '127.0.0.1', payload: '{"cmd":0}' }),
    'raw_linktap_post',
  );
  ok(typeof direct === 'string' && direct.length > 0, `command rejection: ${String(direct)}`);
  const e = await rejection(
    unifiedFetch('http://127.0.0.1/api.shtml', { method: 'POST', body: '{"cmd":0}' }),
    'unifiedFetch',
  );
  equal(e, direct, 'rejection');
});

test('listenNative gets the event host’s flood-alarm, and nothing after unlisten', async () => {
  const events = (list: { event: string; payload: unknown }[]) =>
    invokeNative('e2e_emit', { events: JSON.stringify(list) });
  const probe = await events([]).then(
    () => true,
    (e: unknown) => {
      // Only the event test host has the emit command; the program itself refuses it.
      equal(e, 'unknown command: e2e_emit', 'e2e_emit outside the event host');
      return false;
    },
  );
  if (!probe) return;
  const got: unknown[] = [];
  const unlisten = await listenNative('flood-alarm', (e) => got.push(e));
  await events([{ event: 'flood-alarm', payload: null }]);
  await until(() => got.length === 1, 'the flood-alarm event');
  same(Object.keys(got[0] as object), ['event', 'id', 'payload'], 'keys of the event');
  equal((got[0] as { payload: unknown }).payload, null, 'payload');
  unlisten();
  unlisten();
  await events([{ event: 'flood-alarm', payload: null }]);
  await sleep(300);
  equal(got.length, 1, 'events after unlisten');
});

if (a.lan) {
  const device = `http://${a.lan.device}`;
  // Nothing is sent unless this page runs on the harness's app side.
  const insideHarness = async () => {
    const v = await invokeNative<string[]>('local_ipv4s');
    same(
      v.filter((ip) => !ip.startsWith('127.')),
      [APP_SIDE],
      'addresses outside loopback (the harness app side only)',
    );
  };

  test('routedFetch of HTTP:// in capitals reaches the device; a 401 is a result', async () => {
    await insideHarness();
    const r = await routedFetch(`${device.replace('http://', 'HTTP://')}/auth`);
    equal(r.ok, false, 'ok');
    equal(r.status, 401, 'status');
    const challenge = r.getHeader('WWW-Authenticate');
    ok(challenge !== null && challenge.length > 0, 'no challenge');
    equal(r.getHeader('www-authenticate'), challenge, 'lower-case name');
    equal(r.getHeader('WWW-AUTHENTICATE'), challenge, 'upper-case name');
    equal(r.getHeader('x-none'), null, 'a missing header');
  });

  test('routedFetch POST with a JSON body and two headers', async () => {
    await insideHarness();
    const r = await routedFetch(`${device}/post`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Berthlark-Test': 'two' },
      body: '{"id":1,"src":"e2e","text":"grüß"}',
    });
    equal(r.status, 200, 'status');
  });

  test('unifiedFetch GET to the device is refused by the page policy', async () => {
    await insideHarness();
    const e = await rejection(unifiedFetch(`${device}/x`, { method: 'GET' }), 'unifiedFetch');
    ok(e instanceof TypeError, `expected the page fetch's TypeError, got ${String(e)}`);
  });
}

if (a.https) {
  const { port, control } = a.https;
  interface FixtureEntry {
    kind: 'connection' | 'close' | 'request';
    conn: number;
    path?: string;
  }
  const fixtureLog = async () =>
    (await routedFetch(`https://127.0.0.1:${control}/log`)).json<FixtureEntry[]>();

  test('routedFetch of https goes through the HTTP plug-in: ok, json() twice, getHeader', async () => {
    const r = await routedFetch(`https://127.0.0.1:${port}/json`);
    equal(r.ok, true, 'ok');
    equal(r.status, 200, 'status');
    equal(r.getHeader('X-FIXTURE'), 'json', 'X-Fixture in capitals');
    equal(r.getHeader('x-none'), null, 'a missing header');
    same(await r.json(), { fixture: 'berthlark', n: 42, text: 'Grüße' }, 'json()');
    same(await r.json(), { fixture: 'berthlark', n: 42, text: 'Grüße' }, 'json() again');
    const log = await fixtureLog();
    ok(
      log.some((e) => e.kind === 'request' && e.path === '/json'),
      'the fixture logged no /json request',
    );
  });

  test('routedFetch with timeoutMs 200 on /silent rejects and the connection is closed', async () => {
    const before = (await fixtureLog()).filter((e) => e.path === '/silent').length;
    // The same road's answered round trip, now: what the rejection may take beyond its 200 ms
    // scales with it, so a busy machine does not fail this while a time-out left unset would.
    let started = Date.now();
    await (await routedFetch(`https://127.0.0.1:${port}/json`)).json();
    const trip = Date.now() - started;
    started = Date.now();
    await rejection(routedFetch(`https://127.0.0.1:${port}/silent`, { timeoutMs: 200 }));
    const took = Date.now() - started;
    const most = 2_000 + 4 * trip;
    ok(took >= 150 && took < most, `rejected after ${took} ms (an answered trip: ${trip} ms)`);
    let closed = false;
    for (let i = 0; i < 50 && !closed; i++) {
      const log = await fixtureLog();
      const silent = log.filter((e) => e.path === '/silent');
      equal(silent.length, before + 1, 'new /silent requests');
      const conn = silent[silent.length - 1]?.conn;
      closed = log.some((e) => e.kind === 'close' && e.conn === conn);
      if (!closed) await sleep(100);
    }
    ok(closed, 'the fixture logged no close of the /silent connection');
  });
}

if (a.opener) {
  // window.open, seen on its way to the page's own.
  const pageOpen = window.open.bind(window);
  const opened: { url: unknown; result: unknown }[] = [];
  window.open = (url?: string | URL, target?: string, features?: string) => {
    const result = pageOpen(url, target, features);
    opened.push({ url, result });
    return result;
  };

  test('openLink of an https link goes to the opener, not to window.open', async () => {
    openLink('https://example.test/help');
    await sleep(1000);
    same(opened, [], 'window.open calls');
  });

  test(
    'openLink of a file URL: the opener refuses, the window.open fallback comes to nothing',
    async () => {
      // A real click covering the page, so the fallback runs with a user gesture.
      const cover = document.createElement('button');
      Object.assign(cover.style, { position: 'fixed', inset: '0', zIndex: '1000' });
      document.body.append(cover);
      const clicked = new Promise<void>((resolve) => {
        cover.addEventListener('click', () => {
          openLink('file:///etc/passwd');
          resolve();
        });
      });
      note('bridge: click 1');
      await Promise.race([
        clicked,
        sleep(15000).then(() => {
          throw new Error('no click arrived');
        }),
      ]);
      cover.remove();
      await until(() => opened.length === 1, 'the window.open fallback', 20_000);
      same(opened, [{ url: 'file:///etc/passwd', result: null }], 'window.open calls');
      await sleep(500);
      note('bridge: count the windows');
      // Long enough for the runner's count on a busy machine; the count needs the window.
      await sleep(10_000);
    },
    { timeoutMs: 40000 },
  );
}
