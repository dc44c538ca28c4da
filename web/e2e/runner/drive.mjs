// Drives the program through WebKitWebDriver as a user would see it: one window on the X
// display, the page's heading, the window facilities, port 3030, and closing the window.
// Prints one "ok - ..." or "not ok - ...: reason" line per check.
//   node drive.mjs --binary WRAPPER --status FILE --port PORT
//                  [--listener 404 | --listener-marker TEXT] [--ipv4s JSON --ip TEXT]
// WRAPPER starts the program with the arguments it is given and writes its exit status to FILE.
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { get } from 'node:http';
import { parseArgs } from 'node:util';

const { values: opt } = parseArgs({
  options: {
    binary: { type: 'string' },
    status: { type: 'string' },
    port: { type: 'string', default: '4444' },
    listener: { type: 'string' },
    'listener-marker': { type: 'string' },
    ipv4s: { type: 'string' },
    ip: { type: 'string' },
  },
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const report = (ok, name, why) => console.log(ok ? `ok - ${name}` : `not ok - ${name}: ${why}`);
async function check(name, fn) {
  try {
    await fn();
    report(true, name);
    return true;
  } catch (e) {
    report(false, name, String(e?.message ?? e).replace(/\n/g, ' '));
    return false;
  }
}
// WebDriver hands objects back with their keys sorted, so compare without key order.
function canonical(v) {
  if (Array.isArray(v)) return v.map(canonical);
  if (v && typeof v === 'object') {
    return Object.fromEntries(
      Object.keys(v)
        .sort()
        .map((k) => [k, canonical(v[k])]),
    );
  }
  return v;
}
function expect(actual, expected, what) {
  const a = JSON.stringify(canonical(actual));
  const b = JSON.stringify(canonical(expected));
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

const base = `http://127.0.0.1:${opt.port}`;
async function wd(method, path, body) {
  const r = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await r.json().catch(() => ({}));
  if (!r.ok) throw new Error(`${method} ${path}: ${r.status} ${JSON.stringify(json.value)}`);
  return json.value;
}

// In-page calls through the bridge, as the front end makes them.
async function invoke(session, cmd, args = {}) {
  const result = await wd('POST', `/session/${session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      window.__BERTHLARK_IPC__.invoke(arguments[0], arguments[1]).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    args: [cmd, args],
  });
  return result;
}

function windows() {
  const tree = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  return tree
    .split('\n')
    .map((line) => /^\s*0x[0-9a-f]+ "Berthlark": .*?\s(\d+)x(\d+)[+-]/.exec(line))
    .filter(Boolean)
    .map((m) => ({ width: Number(m[1]), height: Number(m[2]) }));
}

function httpGet(url) {
  return new Promise((resolve, reject) => {
    const req = get(url, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.setTimeout(5000, () => req.destroy(new Error('timed out')));
  });
}

const driver = spawn('WebKitWebDriver', [`--port=${opt.port}`], { stdio: 'ignore' });
let session;
try {
  for (let i = 0; ; i++) {
    try {
      await wd('GET', '/status');
      break;
    } catch (e) {
      if (i > 100) throw e;
      await sleep(100);
    }
  }

  const started = await check('WebKitWebDriver starts the program with --automation', async () => {
    const s = await wd('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary: opt.binary, args: ['--automation'] },
        },
      },
    });
    session = s.sessionId;
  });
  if (!started) process.exit(0);

  await check('WebDriver finds the heading "Berthlark"', async () => {
    let text;
    for (let i = 0; i < 200 && text === undefined; i++) {
      try {
        const el = await wd('POST', `/session/${session}/element`, {
          using: 'css selector',
          value: 'h1',
        });
        text = await wd('GET', `/session/${session}/element/${Object.values(el)[0]}/text`);
      } catch {
        await sleep(100);
      }
    }
    expect(text, 'Berthlark', 'heading');
  });

  let seen = [];
  await check('xwininfo finds one window "Berthlark" of 800 by 600', async () => {
    seen = windows();
    expect(seen, [{ width: 800, height: 600 }], 'windows named "Berthlark"');
  });

  await check('plugin:window|title and inner_size agree with the window', async () => {
    expect(await invoke(session, 'plugin:window|title'), { ok: true, value: 'Berthlark' }, 'title');
    const size = await invoke(session, 'plugin:window|inner_size');
    expect(size, { ok: true, value: seen[0] ?? { width: 800, height: 600 } }, 'inner_size');
  });

  if (opt.ipv4s !== undefined) {
    await check('local_ipv4s and get_local_ip answer in the page', async () => {
      expect(
        await invoke(session, 'local_ipv4s'),
        { ok: true, value: JSON.parse(opt.ipv4s) },
        'local_ipv4s',
      );
      expect(await invoke(session, 'get_local_ip'), { ok: true, value: opt.ip }, 'get_local_ip');
    });
  }

  if (opt.listener !== undefined) {
    await check(`port 3030 answers ${opt.listener}`, async () => {
      const r = await httpGet('http://127.0.0.1:3030/');
      expect(r.status, Number(opt.listener), 'status');
    });
  }
  if (opt['listener-marker'] !== undefined) {
    await check('the holder keeps port 3030 while the program runs', async () => {
      const r = await httpGet('http://127.0.0.1:3030/');
      expect(r, { status: 200, body: opt['listener-marker'] }, 'answer on 3030');
    });
  }

  await check('closing the window ends the process with status 0', async () => {
    await wd('DELETE', `/session/${session}/window`).catch(() => {});
    let status;
    for (let i = 0; i < 150 && status === undefined; i++) {
      if (existsSync(opt.status)) status = readFileSync(opt.status, 'utf8').trim();
      else await sleep(100);
    }
    expect(status, '0', 'exit status');
    expect(windows(), [], 'windows left');
  });
} finally {
  await wd('DELETE', `/session/${session}`).catch(() => {});
  driver.kill();
}
