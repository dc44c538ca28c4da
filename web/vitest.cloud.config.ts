import { configDefaults, defineConfig } from 'vitest/config';
import base from './vite.config';

// The suites that talk to the cloud stand-ins over HTTP (testbed/start must have run). They
// share one stand-in set and reset it per test, so files run one after another.
export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ['src/**/*.cloud.test.{ts,tsx}'],
    exclude: [...configDefaults.exclude],
    setupFiles: [...(base.test?.setupFiles ?? []), 'src/test/cloudSetup.ts'],
    fileParallelism: false,
    // The testbed's client resolves files with `new URL(..., import.meta.url)`, which the web
    // transform would rewrite into a served asset URL; these suites get the Node transform.
    testTransformMode: { ssr: ['**/*.cloud.test.{ts,tsx}'] },
    // Sign-ups, listens and writes at the stand-ins, on a shared machine several times slower.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
