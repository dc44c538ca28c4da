// The bridge in the real program: its shape, the refusals of the shared case file (each the
// same text that berthlark-ipc gives), the launch token, frames, and the plug-in table.
import cases from '../../../../native/tests/cases/refusals.json';
import { args, equal, ok, present, rejection, same, test } from '../../harness';

interface Case {
  cmd: string;
  args: unknown;
  error?: string;
  ok?: unknown;
  okType?: string;
}
// What berthlark-ipc answered for each case, in file order: {error} or {value}.
interface Args {
  ipc: ({ error: string } | { value: unknown })[];
}

const REFUSED = 'call refused: not from the app page';
const ipc = present(window.__BERTHLARK_IPC__, '__BERTHLARK_IPC__');
const channel = present(window.webkit?.messageHandlers?.berthlark, 'the message handler');
const table = cases as Case[];
const headless = args<Args>().ipc;

test('the shell flag and a frozen bridge of invoke and listen are in place', () => {
  equal(window.__BERTHLARK_SHELL__, true, '__BERTHLARK_SHELL__');
  ok(Object.isFrozen(ipc), 'the bridge is not frozen');
  same(Object.keys(ipc), ['invoke', 'listen'], 'bridge keys');
  for (const name of ['__BERTHLARK_IPC__', '__BERTHLARK_SHELL__']) {
    const d = Object.getOwnPropertyDescriptor(window, name);
    ok(d && !d.writable && !d.configurable, `${name} can be replaced`);
  }
});

test('every case of the shared file was also run through berthlark-ipc', () => {
  equal(headless.length, table.length, 'berthlark-ipc answers');
});

table.forEach((c, i) => {
  test(`${c.cmd} ${JSON.stringify(c.args)}`, async () => {
    const call = ipc.invoke(c.cmd, c.args);
    if (c.error !== undefined) {
      const e = await rejection(call, c.cmd);
      equal(typeof e, 'string', 'type of the rejection');
      equal(e, c.error, 'rejection');
      same({ error: e }, headless[i], "berthlark-ipc's answer");
    } else if (c.okType === 'array') {
      const v = await call;
      ok(Array.isArray(v), `expected an array, got ${JSON.stringify(v)}`);
      same({ value: v }, headless[i], "berthlark-ipc's answer");
    } else {
      const v = await call;
      same(v, c.ok, 'answer');
      same({ value: v }, headless[i], "berthlark-ipc's answer");
    }
  });
});

test('a message without the launch token is refused before the registry', async () => {
  // The registry would answer "unknown command: ..." or a decoding text; the refusal comes first.
  const messages: unknown[] = [
    JSON.stringify({ cmd: 'Local_ipv4s', args: {} }),
    JSON.stringify({ token: '0'.repeat(32), cmd: 'Local_ipv4s', args: {} }),
    JSON.stringify({ token: '', cmd: 'local_ipv4s', args: [] }),
    JSON.stringify({ token: null, cmd: 'plugin:app|version', args: {} }),
    'not json',
    { cmd: 'plugin:app|version', args: {} },
  ];
  for (const m of messages) {
    const reply = await channel.postMessage(m);
    same(JSON.parse(reply as string), { ok: false, error: REFUSED }, `reply to ${String(m)}`);
  }
});

test('the token never passes through a page function the page could replace', async () => {
  const { stringify, parse } = JSON;
  const seen: unknown[] = [];
  JSON.stringify = ((v: unknown, ...rest: []) => {
    seen.push(v);
    return stringify(v, ...rest);
  }) as typeof JSON.stringify;
  JSON.parse = ((t: string) => {
    seen.push(t);
    return parse(t);
  }) as typeof JSON.parse;
  const post = channel.postMessage;
  let replaced = true;
  try {
    channel.postMessage = (m: unknown) => {
      seen.push(m);
      return post.call(channel, m);
    };
  } catch {
    replaced = false;
  }
  Object.defineProperty(Object.prototype, 'toJSON', {
    configurable: true,
    value(this: unknown) {
      seen.push(this);
      return this;
    },
  });
  let answer: unknown;
  try {
    answer = await ipc.invoke('plugin:app|version', {});
  } finally {
    delete (Object.prototype as { toJSON?: unknown }).toJSON;
    JSON.stringify = stringify;
    JSON.parse = parse;
    if (replaced) channel.postMessage = post;
  }
  equal(answer, '1.0.98', 'answer with the page functions replaced');
  const leaked = seen.filter(
    (v) =>
      (typeof v === 'string' && v.includes('token')) ||
      (v !== null && typeof v === 'object' && 'token' in v),
  );
  same(leaked, [], 'values that reached the page functions');
});

test('a same-origin frame gets no bridge and its calls are refused', async () => {
  const frame = document.createElement('iframe');
  frame.src = '/index.html?frame=1';
  const loaded = new Promise((resolve) => frame.addEventListener('load', resolve, { once: true }));
  document.body.append(frame);
  await loaded;
  try {
    const w = frame.contentWindow as Window & typeof globalThis;
    equal(w.location.origin, window.location.origin, 'frame origin');
    equal(w.__BERTHLARK_IPC__, undefined, "the frame's __BERTHLARK_IPC__");
    equal(w.__BERTHLARK_SHELL__, undefined, "the frame's __BERTHLARK_SHELL__");
    const handler = w.webkit?.messageHandlers?.berthlark;
    ok(handler, 'the frame has no message handler to try');
    const reply = await handler.postMessage(
      JSON.stringify({ token: '', cmd: 'plugin:app|version', args: {} }),
    );
    same(JSON.parse(reply as string), { ok: false, error: REFUSED }, "the frame's reply");
  } finally {
    frame.remove();
  }
});

test('the core answers plugin:app|name, version and identifier', async () => {
  equal(await ipc.invoke('plugin:app|name'), 'Berthlark', 'name');
  equal(await ipc.invoke('plugin:app|version'), '1.0.98', 'version');
  equal(await ipc.invoke('plugin:app|identifier'), 'com.zt5corp.berthlark', 'identifier');
});

test('plugin:window|title and inner_size answer from the real window', async () => {
  equal(await ipc.invoke('plugin:window|title'), 'Berthlark', 'title');
  const size = (await ipc.invoke('plugin:window|inner_size')) as { width: number; height: number };
  same(Object.keys(size), ['width', 'height'], 'inner_size keys');
  const scale = window.devicePixelRatio;
  same(
    size,
    {
      width: Math.round(window.innerWidth * scale),
      height: Math.round(window.innerHeight * scale),
    },
    "inner_size against the page's viewport",
  );
});

test('arguments that are not JSON reject with a text and the bridge goes on working', async () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  equal(typeof (await rejection(ipc.invoke('local_ipv4s', cyclic))), 'string', 'cyclic arguments');
  equal(
    await rejection(ipc.invoke('local_ipv4s', () => 1)),
    'local_ipv4s: arguments must be a JSON object',
    'a function as arguments',
  );
  ok(Array.isArray(await ipc.invoke('local_ipv4s')), 'no arguments at all');
});
