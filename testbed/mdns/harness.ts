// Where a multicast stand-in may run: inside a namespace of the test network harness
// (scripts/netns), on either side of its pair. There multicast reaches only the other side.
// scripts/netns guard checks the app side for the programs under test; this check is for the
// stand-ins on the lan side too, and follows the same rules: a harness name, nothing but the
// loopback and veth links, no default route.
import { spawnSync } from 'node:child_process';

export const REFUSAL = 'refusing to run: not inside the test network harness';
const HARNESS_NAME = /^bl[0-9a-f]{4}-\d+-\d+-(app|lan)$/;

function ip(...args: string[]): string {
  const run = spawnSync('ip', args, { encoding: 'utf8' });
  return run.status === 0 ? run.stdout : '';
}

/** Why this process is not inside the harness, or undefined when it is. */
export function outsideHarness(): string | undefined {
  const name = ip('netns', 'identify', String(process.pid)).trim();
  if (!HARNESS_NAME.test(name)) return 'this network namespace is not one of the harness';
  for (const line of ip('-o', '-d', 'link', 'show').split('\n')) {
    const m = /^\d+:\s+([^:@\s]+)/.exec(line);
    if (!m) continue;
    if (m[1] !== 'lo' && !/\bveth\b/.test(line)) return `interface ${m[1]} is not the harness's`;
  }
  if (ip('-4', 'route', 'show', 'default').trim() || ip('-6', 'route', 'show', 'default').trim())
    return 'a default route leads out of the namespace';
  return undefined;
}

/** Throws with the harness's refusal unless this process runs inside it. */
export function requireHarnessSide(): void {
  const why = outsideHarness();
  if (why) throw new Error(`${REFUSAL} (${why})`);
}
