// The LAN listener in the real program, fed from the lan side of a harness pair: the page's own
// app root hands over the webhook secret that the run seeded in the keyring, and a sender on
// the lan side (web/e2e/runner/lan-sender.mjs, driven from here over lan_http_request) makes the
// reports. The page's listeners must get every event as data, in order, with the lan side's
// address as `ip`.
//
// --e2e-args: {sender: the sender's base URL, lan: the lan side's address}. The sender puts the
// key in place of "{key}"; the page never sees it.
import { listenNative } from '../../../src/bridge/linktapHttp';
import { args, equal, ok, present, same, sleep, test, until } from '../../harness';

interface Args {
  sender: string;
  lan: string;
}

interface Req {
  method: string;
  target: string;
  headerPad?: number;
  body?: string;
  bodySize?: number;
  expectContinue?: boolean;
}

interface Answer {
  status: number;
  contentType: string | null;
  allow: string | null;
  body: string;
  continued: boolean;
}

interface Seen {
  event: string;
  payload: unknown;
}

const a = args<Args>();
const seen: Seen[] = [];
const scriptsAtStart = document.scripts.length;
const HOSTILE_DEVICE = '"</script><script>window.__x=1</script>';
const HOSTILE_EVENT = `x</script><script>window.__pwned=1</script>'"\u2028flood`;

// A call of the lan-side sender.
async function sender<T>(path: string, body: unknown): Promise<T> {
  const ipc = window.__BERTHLARK_IPC__;
  if (!ipc) throw new Error('the shell bridge is missing');
  const res = (await ipc.invoke('lan_http_request', {
    url: `${a.sender}${path}`,
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
    timeoutMs: 60000,
  })) as { status: number; body: string };
  if (res.status !== 200) throw new Error(`the sender answered ${res.status}: ${res.body}`);
  return JSON.parse(res.body) as T;
}

const send = (requests: Req[], parallel = false) =>
  sender<Answer[]>('/send', { requests, parallel });

const shellyText = (device: string, event: string, vid: string) =>
  JSON.stringify({ device, event, ip: a.lan, vid });
const FLOOD: [string, string] = ['flood-alarm', 'null'];
const shelly = (device: string, event: string, vid = 'v_1'): [string, string] => [
  'shelly-local-event',
  shellyText(device, event, vid),
];
const isMark = (s: Seen, n: number) =>
  s.event === 'shelly-local-event' && (s.payload as { device?: string }).device === `mark-${n}`;

let marks = 0;
// Runs `act` (which sends reports), then sends an admitted marker report; resolves what `act`
// resolved and the events the page got between the previous marker and this one, as
// [name, payload JSON] pairs.
async function marked<T>(
  act: () => Promise<T>,
): Promise<{ result: T; events: [string, string][] }> {
  const from = seen.findIndex((s) => isMark(s, marks)) + 1;
  const result = await act();
  const n = ++marks;
  const [mark] = await send([
    { method: 'GET', target: `/api/shelly?device=mark-${n}&event=mark&k={key}` },
  ]);
  equal(mark?.status, 200, 'the marker report');
  await until(() => seen.some((s) => isMark(s, n)), `marker ${n}`, 10000);
  const to = seen.findIndex((s) => isMark(s, n));
  const events = seen
    .slice(from, to)
    .map((s): [string, string] => [s.event, JSON.stringify(s.payload) ?? 'undefined']);
  return { result, events };
}

async function exchange(
  requests: Req[],
  parallel = false,
): Promise<{ answers: Answer[]; events: [string, string][] }> {
  const { result, events } = await marked(() => send(requests, parallel));
  return { answers: result, events };
}

// One request through `exchange`: its answer and its events.
async function one(request: Req): Promise<{ answer: Answer; events: [string, string][] }> {
  const { answers, events } = await exchange([request]);
  return { answer: present(answers[0], 'the answer'), events };
}

const get = (target: string): Req => ({ method: 'GET', target });
const report = (query: string) => get(`/api/shelly?vid=v_1&device=d1&k={key}&event=${query}`);

test(
  'the key the app root handed over admits a report from the lan side',
  async () => {
    await listenNative('flood-alarm', (e) =>
      seen.push({ event: 'flood-alarm', payload: e.payload }),
    );
    await listenNative('shelly-local-event', (e) =>
      seen.push({ event: 'shelly-local-event', payload: e.payload }),
    );
    // The page's own root mounts its hook once the secret store has loaded; until the hook has
    // handed the secret over, the listener refuses every report.
    const probe = get('/api/shelly?device=mark-0&event=mark&k={key}');
    let status = 0;
    const end = Date.now() + 20000;
    while (Date.now() < end && status !== 200) {
      status = (await send([probe]))[0]?.status ?? 0;
      if (status !== 200) await sleep(200);
    }
    equal(status, 200, 'a report with the seeded secret');
    await until(() => seen.some((s) => isMark(s, 0)), 'the first report in the page', 10000);
  },
  { timeoutMs: 40000 },
);

test('the first report reaches the page as flood-alarm, then the exact Shelly payload', async () => {
  const { answer, events } = await one(
    get('/api/shelly?vid=v_1&device=shellyplus1-abc&event=flood.alarm&ip=1.2.3.4&k={key}'),
  );
  same(
    [answer.status, answer.body, answer.contentType],
    [200, 'OK', 'text/plain; charset=utf-8'],
    'the answer',
  );
  same(events, [FLOOD, shelly('shellyplus1-abc', 'flood.alarm')], 'the events');
});

test('a hostile device text and event word arrive as data, character for character', async () => {
  const q = `vid=v_1&device=${encodeURIComponent(HOSTILE_DEVICE)}&event=${encodeURIComponent(HOSTILE_EVENT)}`;
  const { answer, events } = await one(get(`/api/shelly?${q}&k={key}`));
  equal(answer.status, 200, 'status');
  const [first, second] = events;
  equal(events.length, 2, `events: ${JSON.stringify(events)}`);
  same(first, FLOOD, 'the first event');
  const payload = JSON.parse(present(second, 'the second event')[1]) as Record<string, string>;
  equal(payload.device, HOSTILE_DEVICE, 'device');
  equal(payload.event, HOSTILE_EVENT, 'event');
  equal((window as { __pwned?: unknown }).__pwned, undefined, 'window.__pwned');
  equal((window as { __x?: unknown }).__x, undefined, 'window.__x');
  equal(document.scripts.length, scriptsAtStart, 'script elements in the page');
});

// [name, request, status, events]
const cases: [string, Req, number, [string, string][]][] = [
  ['temperature.change', report('temperature.change'), 200, [shelly('d1', 'temperature.change')]],
  ['LEAK', report('LEAK'), 200, [FLOOD, shelly('d1', 'LEAK')]],
  ['LEA + Kelvin sign', report('LEA%E2%84%AA'), 200, [FLOOD, shelly('d1', 'LEA\u212A')]],
  ['smoke.alarm', report('smoke.alarm'), 200, [FLOOD, shelly('d1', 'smoke.alarm')]],
  ['flood.alarm_off', report('flood.alarm_off'), 200, [shelly('d1', 'flood.alarm_off')]],
  ['FLOOD.ALARM_OFF', report('FLOOD.ALARM_OFF'), 200, [shelly('d1', 'FLOOD.ALARM_OFF')]],
  ['%FF%FEflood', report('%FF%FEflood'), 200, [FLOOD, shelly('d1', '\uFFFD\uFFFDflood')]],
  ['no vid, device or event', get('/api/shelly?k={key}'), 200, [shelly('', '', '')]],
  ['k missing', get('/api/shelly?vid=v_1&event=flood'), 403, []],
  ['k=wrong', get('/api/shelly?event=flood&k=wrong'), 403, []],
  ['k=', get('/api/shelly?event=flood&k='), 403, []],
  ['k=wrong&k=key', get('/api/shelly?event=rain&k=wrong&k={key}'), 200, [shelly('', 'rain', '')]],
  ['k=key&k=wrong', get('/api/shelly?event=flood&k={key}&k=wrong'), 403, []],
  ['flood route', { method: 'POST', target: '/api/webhook/flood?k={key}' }, 200, [FLOOD]],
  [
    'flood route with a JSON body and more parameters',
    { method: 'POST', target: '/api/webhook/flood?k={key}&device=x&event=t', body: '{"a":1}' },
    200,
    [FLOOD],
  ],
  ['flood route without k', { method: 'POST', target: '/api/webhook/flood' }, 403, []],
  ['GET of the flood route', get('/api/webhook/flood?k={key}'), 405, []],
  ['HEAD /api/shelly', { method: 'HEAD', target: '/api/shelly?k={key}' }, 405, []],
  ['/api/shelly/', get('/api/shelly/?k={key}'), 404, []],
  ['/api/Shelly', get('/api/Shelly?k={key}'), 404, []],
  ['a 9 KiB header', { ...report('flood'), headerPad: 9 * 1024 }, 431, []],
  [
    'a 2 MiB body',
    { method: 'POST', target: '/api/webhook/flood?k={key}', bodySize: 2 * 1024 * 1024 },
    413,
    [],
  ],
];

test('the report table from the lan side: answers and the events the page got', async () => {
  const failures: string[] = [];
  for (const [name, req, status, want] of cases) {
    const { answer, events } = await one(req);
    if (answer.status !== status) failures.push(`${name}: status ${answer.status}`);
    if (JSON.stringify(events) !== JSON.stringify(want)) {
      failures.push(`${name}: events ${JSON.stringify(events)}`);
    }
    const body = { 200: 'OK', 403: 'Forbidden' }[status as 200 | 403];
    if (body !== undefined && answer.body !== body) failures.push(`${name}: body ${answer.body}`);
    if (status === 405) {
      const allow = req.target.startsWith('/api/shelly') ? 'GET, POST' : 'POST';
      if (answer.allow !== allow) failures.push(`${name}: Allow ${answer.allow}`);
    }
  }
  same(failures, [], 'cases that went wrong');
});

test('a POST with a 100 KiB body and Expect: 100-continue behaves as the GET', async () => {
  const { answer, events } = await one({
    method: 'POST',
    target: '/api/shelly?vid=v_1&device=shellyplus1-abc&event=flood.alarm&k={key}',
    bodySize: 100 * 1024,
    expectContinue: true,
  });
  same([answer.continued, answer.status], [true, 200], '100 Continue, then the answer');
  same(events, [FLOOD, shelly('shellyplus1-abc', 'flood.alarm')], 'the events');
});

test(
  '200 concurrent reports: all admitted, and the page sees each flood alarm first',
  async () => {
    const requests = Array.from({ length: 200 }, (_, i) =>
      get(`/api/shelly?vid=v_1&device=c${i}&k={key}&event=${i % 2 ? 'flood.alarm' : 'switch.on'}`),
    );
    const { answers, events } = await exchange(requests, true);
    equal(answers.filter((r) => r.status === 200).length, 200, 'answered 200');
    let floods = 0;
    let floodWords = 0;
    let reports = 0;
    for (const [name, payload] of events) {
      if (name === 'flood-alarm') floods += 1;
      else {
        reports += 1;
        if (payload.includes('flood.alarm')) floodWords += 1;
        ok(floods >= floodWords, `a flood report before its alarm, at report ${reports}`);
      }
    }
    same([reports, floods], [200, 100], 'Shelly events and flood alarms');
  },
  { timeoutMs: 60000 },
);

test(
  'with 20 silent connections open a report is answered, and the server closes them in 15 s',
  async () => {
    const { result, events } = await marked(() =>
      sender<{ answer: Answer; openAtAnswer: number; closedAfterMs: number }>('/silent', {
        count: 20,
        request: { method: 'POST', target: '/api/webhook/flood?k={key}' },
      }),
    );
    same([result.answer.status, result.openAtAnswer], [200, 20], 'the answer, silent ones open');
    ok(result.closedAfterMs < 15000, `the last silent one closed after ${result.closedAfterMs} ms`);
    same(events, [FLOOD], 'the events');
  },
  { timeoutMs: 40000 },
);

// Last: the page cannot hand the seeded key over again.
test('after set_listener_key {"key": ""} the key admits nothing', async () => {
  const ipc = present(window.__BERTHLARK_IPC__, 'the shell bridge');
  equal(await ipc.invoke('set_listener_key', { key: '' }), null, 'the command');
  const before = seen.length;
  const [answer] = await send([report('flood.alarm')]);
  equal(answer?.status, 403, 'status');
  await sleep(500);
  equal(seen.length, before, 'events after the refused report');
});
