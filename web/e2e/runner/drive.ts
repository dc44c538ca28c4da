// Drives the program through WebKitWebDriver as a user would see it: one window on the X
// display, the page's heading, the window facilities, port 3030, and closing the window. Each
// check is one case under LABEL.
import { existsSync, readFileSync, chmodSync, writeFileSync } from 'node:fs';
import { get } from 'node:http';
import { createServer } from 'node:net';
import type { Run } from './context.js';
import { sleep } from './context.js';
import { isElement, WebDriver, type Session } from './webdriver.js';

export interface DriveOptions {
  /** The status port 3030 answers while the program runs. */
  listener?: number;
  /** The text a holder of port 3030 answers with, when the program could not take it. */
  listenerMarker?: string;
  /** What local_ipv4s and get_local_ip answer. */
  ipv4s?: string[];
  ip?: string;
}

/**
 * Canonical JSON: WebDriver and the document store hand objects back in their own key order,
 * so objects compare without it.
 */
export function canonical(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(canonical);
  if (v && typeof v === 'object') {
    return Object.fromEntries(
      Object.keys(v)
        .sort()
        .map((k) => [k, canonical((v as Record<string, unknown>)[k])]),
    );
  }
  return v;
}

function expect(actual: unknown, expected: unknown, what: string): void {
  const a = JSON.stringify(canonical(actual));
  const b = JSON.stringify(canonical(expected));
  if (a !== b) throw new Error(`${what}: expected ${b}, got ${a}`);
}

/** A free port on loopback. */
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const port = (s.address() as { port: number }).port;
      s.close(() => resolve(port));
    });
  });
}

function httpGet(url: string): Promise<{ status: number | undefined; body: string }> {
  return new Promise((resolve, reject) => {
    const req = get(url, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c: string) => (body += c));
      res.on('end', () => resolve({ status: res.statusCode, body }));
    });
    req.on('error', reject);
    req.setTimeout(5000, () => req.destroy(new Error('timed out')));
  });
}

// In-page calls through the bridge, as the front end makes them.
function invoke(session: Session, cmd: string, args: unknown = {}): Promise<unknown> {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
      window.__BERTHLARK_IPC__.invoke(arguments[0], arguments[1]).then(
        (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    [cmd, args],
  );
}

export async function drive(run: Run, label: string, o: DriveOptions): Promise<void> {
  const check = (name: string, fn: () => unknown) => run.check(`${label}: ${name}`, fn);
  const windows = async () => {
    const tree = await run.output(['xwininfo', '-root', '-tree']);
    return tree
      .split('\n')
      .map((line) => /^\s*0x[0-9a-f]+ "Berthlark": .*?\s(\d+)x(\d+)[+-]/.exec(line))
      .filter((m): m is RegExpExecArray => m !== null)
      .map((m) => ({ width: Number(m[1]), height: Number(m[2]) }));
  };
  // WebKitWebDriver starts the program through this wrapper, which records its exit status.
  const status = run.work('status');
  const wrapper = run.work('wrap');
  writeFileSync(
    wrapper,
    `#!/bin/sh\n"${run.app}" "$@"\necho $? >"${status}.tmp" && mv "${status}.tmp" "${status}"\n`,
  );
  chmodSync(wrapper, 0o755);

  const port = await freePort();
  run.start(['WebKitWebDriver', `--port=${port}`], {
    stdout: run.work('webdriver.log'),
    stderr: run.work('webdriver.log'),
  });
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  let session: Session | undefined;
  try {
    await driver.ready(20_000);
    const started = await check(
      'WebKitWebDriver starts the program with --automation',
      async () => {
        session = await driver.session({
          'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] },
        });
      },
    );
    if (!started || !session) return;
    const s = session;

    await check('WebDriver finds the heading "Berthlark"', async () => {
      let text: string | undefined;
      for (let i = 0; i < 200 && text === undefined; i++) {
        try {
          const el = await s.execute<unknown>('return document.querySelector("h1");');
          if (isElement(el)) text = await s.text(el);
          else await sleep(100);
        } catch {
          await sleep(100);
        }
      }
      expect(text, 'Berthlark', 'heading');
    });

    let seen: { width: number; height: number }[] = [];
    await check('xwininfo finds one window "Berthlark" of 800 by 600', async () => {
      seen = await windows();
      expect(seen, [{ width: 800, height: 600 }], 'windows named "Berthlark"');
    });

    await check('plugin:window|title and inner_size agree with the window', async () => {
      expect(await invoke(s, 'plugin:window|title'), { ok: true, value: 'Berthlark' }, 'title');
      const size = await invoke(s, 'plugin:window|inner_size');
      expect(size, { ok: true, value: seen[0] ?? { width: 800, height: 600 } }, 'inner_size');
    });

    if (o.ipv4s !== undefined) {
      await check('local_ipv4s and get_local_ip answer in the page', async () => {
        expect(await invoke(s, 'local_ipv4s'), { ok: true, value: o.ipv4s }, 'local_ipv4s');
        expect(await invoke(s, 'get_local_ip'), { ok: true, value: o.ip }, 'get_local_ip');
      });
    }
    if (o.listener !== undefined) {
      await check(`port 3030 answers ${o.listener}`, async () => {
        const r = await httpGet('http://127.0.0.1:3030/');
        expect(r.status, o.listener, 'status');
      });
    }
    if (o.listenerMarker !== undefined) {
      await check('the holder keeps port 3030 while the program runs', async () => {
        const r = await httpGet('http://127.0.0.1:3030/');
        expect(r, { status: 200, body: o.listenerMarker }, 'answer on 3030');
      });
    }

    await check('closing the window ends the process with status 0', async () => {
      await driver.call('DELETE', `/session/${s.id}/window`).catch(() => undefined);
      let code: string | undefined;
      for (let i = 0; i < 150 && code === undefined; i++) {
        if (existsSync(status)) code = readFileSync(status, 'utf8').trim();
        else await sleep(100);
      }
      expect(code, '0', 'exit status');
      expect(await windows(), [], 'windows left');
    });
  } catch (e) {
    run.fail(`${label}: the driver script runs`, e instanceof Error ? e.message : String(e));
  } finally {
    await session?.close();
  }
}
