// Updates in the real program, on a copy of the built program in the run's folder: the update
// host stand-in on the run's loopback (8443, control 8449) signs with the build folder's pair,
// which the local deployment trusts. First a required update blocks the app with its dialog;
// then a signed 1.1.0 is installed from the Support tab, replacing the copy with a small
// executable that writes a marker file, and the relaunch starts it.
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from 'node:fs';
import { request } from 'node:http';
import { join } from 'node:path';
import type { Run } from '../../runner/context.js';
import { readText, Refusal, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

/** One call on the update host's control API. */
function control(path: string, body: unknown): Promise<unknown> {
  return new Promise((resolve, reject) => {
    const text = JSON.stringify(body);
    const req = request(
      {
        host: '127.0.0.1',
        port: 8449,
        path: `/__testbed/${path}`,
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(text) },
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('end', () => {
          const answer = Buffer.concat(chunks).toString('utf8');
          if (res.statusCode === 200) resolve(JSON.parse(answer));
          else reject(new Refusal(`${path}: ${res.statusCode} ${answer}`));
        });
      },
    );
    req.on('error', reject);
    req.end(text);
  });
}

/** The package: a shell program that writes its arguments to MARKER, padded past 3 MiB so the
 *  download reports progress more than once. */
function markerProgram(marker: string): Buffer {
  const head = `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\nexit 0\n`;
  return Buffer.concat([Buffer.from(head), Buffer.from(`# ${'x'.repeat(3 * 1024 * 1024)}\n`)]);
}

async function publish(release: Record<string, unknown>): Promise<void> {
  await control('reset', {});
  await control('release', { sign: 'good', ...release });
}

const installed = (dir: string) => readdirSync(dir).sort().join(' ');

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  standIns: [
    {
      name: 'update-host',
      passes: 'updates: the update host starts on 127.0.0.1:8443',
      command: (run) => [
        'node',
        '--import',
        'tsx',
        'update-host/server.ts',
        '--dir',
        run.work('update-host'),
        '--key-dir',
        join(run.build, 'update-key'),
      ],
      ready: (run) => run.work('update-host/update-host.json'),
    },
  ],
  steps: async (run: Run) => {
    const ca = run.work('update-host/update-host-ca.pem');
    const env = { BERTHLARK_TEST_CA_FILE: ca };
    const cloud = await run.cloudArgs();
    const dir = run.work('program');
    mkdirSync(dir, { recursive: true });
    const copy = join(dir, 'berthlark');
    copyFileSync(run.app, copy);
    chmodSync(copy, 0o755);
    const marker = run.work('marker.txt');
    const pkg = markerProgram(marker);

    // 1. A required update: the dialog over the dashboard, which nothing closes.
    await publish({
      version: '1.1.0',
      minSupportedVersion: '1.0.99',
      package: pkg.toString('base64'),
    });
    await run.pageSuite('updates', { ...cloud, mode: 'required' }, { bin: copy, env });

    // 2. A signed 1.1.0 from the Support tab; the last case ends only with the relaunch.
    await publish({ version: '1.1.0', package: pkg.toString('base64') });
    const s = run.startSuite('install', { ...cloud, mode: 'install' }, { bin: copy, env });
    const rc = await s.done;
    run.recordLines(s.out, 'updates: ');
    const out = readText(s.out);
    await run.check('updates: the download shows its progress text', () => {
      if (!/^progress: Downloading… \d+% \(\d+\.\d \/ 3\.0 MB\)$/m.test(out))
        throw new Refusal(`no progress line: ${tail(out, 600)}`);
    });
    await run.check('updates: the program ends for its relaunch with status 0', () => {
      if (rc !== 0) throw new Refusal(`status ${rc}: ${tail(readText(s.err), 600)}`);
    });
    await run.check(
      'updates: the copy of the program is the package, mode 0755, nothing beside it',
      () => {
        if (!readText(copy).startsWith(pkg.subarray(0, 64).toString()))
          throw new Refusal('the copy is not the package');
        if (statSync(copy).size !== pkg.length) throw new Refusal(`${statSync(copy).size} bytes`);
        if ((statSync(copy).mode & 0o777) !== 0o755)
          throw new Refusal(`mode ${(statSync(copy).mode & 0o777).toString(8)}`);
        if (installed(dir) !== 'berthlark') throw new Refusal(`the folder holds ${installed(dir)}`);
      },
    );
    const relaunched = await run.until(
      () => existsSync(marker) && readText(marker).includes('--e2e'),
      60,
    );
    await run.check(
      'updates: the relaunch starts the installed package (its marker appears)',
      () => {
        if (!relaunched) throw new Refusal('no marker within 60 s');
      },
    );
  },
});
