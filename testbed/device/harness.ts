// The network-harness guard for TypeScript suites (vitest or node:test): call it first, for
// example in `beforeAll(requireHarness)`, in any test that sends to a LAN or browses for
// devices. It throws, before anything is sent, unless the process runs inside a harness "app"
// namespace made by scripts/netns.
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const netns = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'scripts', 'netns');

export function requireHarness(): void {
  const run = spawnSync(netns, ['guard'], { encoding: 'utf8' });
  if (run.status !== 0) {
    throw new Error(run.stderr.trim() || 'refusing to run: not inside the test network harness');
  }
}
