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
import {
  invokeNative,
  isNativeShell,
  listenNative,
  unifiedFetch,
} from '../../src/bridge/linktapHttp';
import { routedFetch } from '../../src/bridge/nativeFetch';
import { args, equal, ok, rejection, same, sleep, test, until } from '../harness';

interface Args {
  localIpv4s?: string[];
  omittedPort?: number;
  lan?: { device: string };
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
  const e = await rejection(
    unifiedFetch('http://127.0.0.1/api.shtml', { method: 'POST', body: '{"cmd":0}' }),
    'unifiedFetch',
  );
  equal(e, 'raw_linktap_post is not built yet', 'rejection');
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
