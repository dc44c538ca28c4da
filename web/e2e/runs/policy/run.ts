// The page policy as served: the policy text and the hash of every script file of the packed
// build, a port the policy leaves out and navigation targets, both on loopback.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, realpathSync } from 'node:fs';
import { join, relative } from 'node:path';
import { Refusal, readText } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const omittedPort = 8799;
const navigationPort = 8798;

function files(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? files(join(dir, e.name)) : e.isFile() ? [join(dir, e.name)] : [],
  );
}

const listener = (name: string, port: number, log: string) => ({
  name,
  command: (run: { root: string; work(f: string): string }) => [
    'node',
    `${run.root}/web/e2e/standins/listen.mjs`,
    '--host',
    '127.0.0.1',
    '--port',
    String(port),
    '--log',
    run.work(log),
  ],
});

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  standIns: [
    listener('omitted-port listener', omittedPort, 'omitted.log'),
    listener('navigation listener', navigationPort, 'nav.log'),
  ],
  args: async (run) => {
    const cache = readText(`${run.build}/CMakeCache.txt`);
    const dist = realpathSync(
      /^BERTHLARK_WEB_DIST:PATH=(.*)$/m.exec(cache)?.[1] || `${run.root}/web/dist`,
    );
    const scripts = files(dist)
      .map((f) => relative(dist, f))
      .filter((f) => /\.m?js$/.test(f))
      .sort()
      .map((f) => ({
        path: `/${f}`,
        sha256: createHash('sha256')
          .update(readFileSync(join(dist, f)))
          .digest('hex'),
      }));
    const policy = (await run.output([run.host, '--print-policy'])).replace(/\n+$/, '');
    return { policy, scripts, omittedPort, navigationPort };
  },
  after: async (run) => {
    await run.check(`policy: nothing connected to the omitted port ${omittedPort}`, () => {
      const log = readText(run.work('omitted.log'));
      if (log) throw new Refusal(`connections: ${log}`);
    });
    // A link click may open a connection ahead of the navigation decision; no request follows.
    await run.check('policy: no request reached the navigation targets', () => {
      const requests = readText(run.work('nav.log'))
        .split('\n')
        .filter((l) => l.includes('"kind":"request"'));
      if (requests.length) throw new Refusal(`requests: ${requests.join(' ')}`);
    });
  },
});
