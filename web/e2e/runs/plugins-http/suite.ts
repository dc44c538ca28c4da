// The HTTP plug-in through its binding (src/bridge/shell/http.ts) against the https fixture
// (testbed/https-fixture), whose log the page reads from the fixture's control port.
//
// --e2e-args: the fixture's ready line ({https, plain, untrusted, control, bigSha256,
// bigBytes}) plus `trusted`: false when the program runs without BERTHLARK_TEST_CA_FILE.
import { fetch } from '../../../src/bridge/shell/http';
import { args, equal, ok, rejection, same, sleep, test } from '../../harness';

interface Args {
  https: number;
  plain: number;
  untrusted: number;
  control: number;
  bigSha256: string;
  bigBytes: number;
  trusted: boolean;
}

interface LogEntry {
  kind: 'connection' | 'close' | 'request';
  listener: string;
  conn: number;
  method?: string;
  path?: string;
  headers?: [string, string][];
  bodyBase64?: string;
}

const a = args<Args>();
const url = (path: string, port = a.https) => `https://127.0.0.1:${port}${path}`;
const plainUrl = (path: string) => `http://127.0.0.1:${a.plain}${path}`;
const scopeText = (u: string) => `plugin:http|fetch: URL outside the scope https://*/*: ${u}`;
const TLS_FAILURE = 'plugin:http|fetch_send: SSL certificate problem';

function invoke(cmd: string, body: Record<string, unknown>): Promise<unknown> {
  const bridge = window.__BERTHLARK_IPC__;
  if (!bridge) throw new Error('the shell bridge is missing');
  return bridge.invoke(cmd, body);
}

async function fixtureLog(): Promise<LogEntry[]> {
  return (await fetch(url('/log', a.control))).json<LogEntry[]>();
}

async function plainEntries(): Promise<LogEntry[]> {
  return (await fixtureLog()).filter((e) => e.listener === 'plain');
}

function header(entry: LogEntry, name: string): string | undefined {
  return entry.headers?.find(([n]) => n.toLowerCase() === name.toLowerCase())?.[1];
}

function base64(bytes: Uint8Array): string {
  return btoa(String.fromCharCode(...bytes));
}

async function sha256Hex(buf: ArrayBuffer): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', buf));
  return [...digest].map((b) => b.toString(16).padStart(2, '0')).join('');
}

if (!a.trusted) {
  test('without the test CA the fixture port fails TLS verification', async () => {
    const e = await rejection(fetch(url('/json')));
    ok(typeof e === 'string' && e.startsWith(TLS_FAILURE), `rejection: ${String(e)}`);
  });
} else {
  test('GET /json: status 200, JSON body, a readable response header', async () => {
    const r = await fetch(url('/json'));
    equal(r.status, 200, 'status');
    equal(r.ok, true, 'ok');
    equal(r.statusText, 'OK', 'statusText');
    equal(r.url, url('/json'), 'url');
    equal(r.headers.get('x-fixture'), 'json', 'X-Fixture header');
    const doc = await r.json<{ n: number; text: string }>();
    equal(doc.n, 42, 'n');
    equal(doc.text, 'Grüße', 'text');
  });

  test('POST /echo carries its headers and its UTF-8 body byte for byte', async () => {
    const text = 'Grüße, Skipper ⚓ "ok"';
    const r = await fetch(url('/echo?case=post'), {
      method: 'POST',
      headers: { 'X-Boat': 'Heron', 'X-Crew': 'zwei ✓' },
      body: text,
    });
    equal(await r.text(), 'echoed', 'answer');
    const logged = (await fixtureLog()).find((e) => e.path === '/echo?case=post');
    ok(logged, 'the fixture logged no /echo request');
    equal(logged.method, 'POST', 'method');
    equal(header(logged, 'X-Boat'), 'Heron', 'X-Boat');
    equal(header(logged, 'X-Crew'), 'zwei ✓', 'X-Crew');
    equal(logged.bodyBase64, base64(new TextEncoder().encode(text)), 'body');
  });

  test('a plain-http URL is refused by the scope and nothing connects', async () => {
    const target = plainUrl('/');
    equal(await rejection(fetch(target)), scopeText(target), 'rejection');
    same(await plainEntries(), [], 'plain listener log');
  });

  test('/to-https is followed to /json', async () => {
    const r = await fetch(url('/to-https'));
    equal(r.status, 200, 'status');
    ok(r.url.endsWith('/json'), `final url ${r.url}`);
    equal((await r.json<{ n: number }>()).n, 42, 'body');
  });

  test('/to-http is refused at the hop, naming the plain URL, which is never dialled', async () => {
    equal(await rejection(fetch(url('/to-http'))), scopeText(plainUrl('/json')), 'rejection');
    same(await plainEntries(), [], 'plain listener log');
  });

  test('redirect "manual" answers the 302 with its Location', async () => {
    const r = await fetch(url('/to-https'), { redirect: 'manual' });
    equal(r.status, 302, 'status');
    equal(r.headers.get('location'), '/json', 'Location');
    equal(r.url, url('/to-https'), 'url');
  });

  test('/big arrives whole, with the fixture SHA-256', async () => {
    const body = await (await fetch(url('/big'))).arrayBuffer();
    equal(body.byteLength, a.bigBytes, 'length');
    equal(await sha256Hex(body), a.bigSha256, 'SHA-256');
  });

  test('/big is read in chunks of at most 64 KiB', async () => {
    const rid = (await invoke('plugin:http|fetch', {
      url: url('/big'),
      method: 'GET',
      headers: [],
    })) as number;
    await invoke('plugin:http|fetch_send', { rid });
    await sleep(200);
    for (let i = 0; i < 3; i++) {
      const chunk = (await invoke('plugin:http|fetch_read_body', { rid })) as string;
      equal(atob(chunk).length, 65536, `chunk ${i} size`);
    }
    equal(await invoke('plugin:http|fetch_cancel_body', { rid }), null, 'fetch_cancel_body');
    equal(
      await rejection(invoke('plugin:http|fetch_read_body', { rid })),
      `plugin:http|fetch_read_body: unknown request ${rid}`,
      'read after fetch_cancel_body',
    );
  });

  test('an abort once /silent is waiting rejects with AbortError and closes the connection', async () => {
    const silentCount = async () => (await fixtureLog()).filter((e) => e.path === '/silent').length;
    const before = await silentCount();
    const controller = new AbortController();
    const answer = rejection(fetch(url('/silent'), { signal: controller.signal }));
    // Abort only once the fixture holds the request: on a loaded machine the TLS set-up alone
    // can outlast a fixed delay, and an earlier abort never reaches the server.
    let sent = false;
    for (let i = 0; i < 100 && !sent; i++) {
      sent = (await silentCount()) > before;
      if (!sent) await sleep(50);
    }
    ok(sent, 'the fixture logged no /silent request');
    const started = Date.now();
    controller.abort();
    const e = await answer;
    ok(e instanceof DOMException && e.name === 'AbortError', `rejection: ${String(e)}`);
    // The fixture never answers: without the abort the request would hang.
    ok(Date.now() - started < 10_000, 'the abort took more than 10 s');
    let closed = false;
    for (let i = 0; i < 50 && !closed; i++) {
      const log = await fixtureLog();
      const silent = log.filter((x) => x.path === '/silent');
      ok(silent.length === before + 1, `${silent.length - before} new /silent requests`);
      const conn = silent[silent.length - 1]?.conn;
      closed = log.some((x) => x.kind === 'close' && x.conn === conn);
      if (!closed) await sleep(100);
    }
    ok(closed, 'the fixture logged no close of the /silent connection');
  });

  test('a cancelled request is forgotten: fetch_read_body names it unknown', async () => {
    const rid = (await invoke('plugin:http|fetch', {
      url: url('/silent'),
      method: 'GET',
      headers: [],
    })) as number;
    const sending = invoke('plugin:http|fetch_send', { rid });
    await sleep(200);
    equal(await invoke('plugin:http|fetch_cancel', { rid }), null, 'fetch_cancel');
    equal(
      await rejection(sending),
      `plugin:http|fetch_send: request ${rid} was cancelled`,
      'the pending fetch_send',
    );
    equal(
      await rejection(invoke('plugin:http|fetch_read_body', { rid })),
      `plugin:http|fetch_read_body: unknown request ${rid}`,
      'fetch_read_body',
    );
  });

  test('a port with an untrusted certificate fails TLS verification', async () => {
    const e = await rejection(fetch(url('/json', a.untrusted)));
    ok(typeof e === 'string' && e.startsWith(TLS_FAILURE), `rejection: ${String(e)}`);
  });

  test('a header value with CR LF is refused and nothing connects', async () => {
    const opened = async () => (await fixtureLog()).filter((e) => e.kind !== 'close').length;
    const before = await opened();
    const e = await rejection(
      fetch(url('/echo?case=injected'), { headers: { 'X-Test': 'a\r\nX-Extra: 1' } }),
    );
    equal(e, 'plugin:http|fetch: invalid header X-Test', 'rejection');
    equal(await opened(), before, 'connections and requests logged');
  });
}
