// Benchmarks of front-end code (bench/web/), run by `make bench`; never part of `make test`.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  // The benchmarks live beside the native ones, outside this folder.
  server: { fs: { allow: ['..'] } },
  test: {
    environment: 'jsdom',
    include: [],
    benchmark: { include: ['../bench/web/*.bench.ts'] },
  },
});
