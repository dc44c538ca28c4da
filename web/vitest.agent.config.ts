import { configDefaults, defineConfig } from 'vitest/config';
import base from './vite.config';

// The suites against fake routers (router-agent/tests/lib/router.bash) and the cloud stand-ins,
// inside a namespace of their own (scripts/test-agentdoor). The routers hold the agent's fixed
// ports and the stand-ins are one set, so files run one after another.
export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ['src/**/*.agent.test.{ts,tsx}'],
    exclude: [...configDefaults.exclude],
    setupFiles: [...(base.test?.setupFiles ?? []), 'src/test/cloudSetup.ts'],
    fileParallelism: false,
    // As in the cloud suites: the testbed's client needs the Node transform.
    testTransformMode: { ssr: ['**/*.agent.test.{ts,tsx}'] },
    // A case waits for the door's real firewall reloads and an 11 s settle, on a shared machine
    // several times slower than a developer's.
    testTimeout: 240_000,
    hookTimeout: 180_000,
  },
});
