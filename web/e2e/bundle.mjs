// Bundles each in-shell suite (suites/*.ts) with its imports into one script that the debug
// shell runs in the page: node e2e/bundle.mjs [OUT_DIR [ENTRY.ts...]] (default e2e-dist/ and
// every suite; the benchmarks under bench/ name their own entries).
import { readdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { inlineStyles } from './inlineStyles.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const outdir = resolve(process.argv[2] ?? join(here, '..', 'e2e-dist'));
const entries = process.argv.slice(3).map((f) => resolve(f));
const suites = entries.length
  ? entries
  : readdirSync(join(here, 'suites'))
      .filter((f) => f.endsWith('.ts'))
      .map((f) => join(here, 'suites', f));

await build({
  entryPoints: suites,
  outdir,
  bundle: true,
  format: 'iife',
  target: 'es2022',
  platform: 'browser',
  charset: 'utf8',
  // React's production build, as the packed front end ships it.
  define: { 'process.env.NODE_ENV': '"production"' },
  // Entries outside web/ (the benchmarks under bench/) resolve packages from web's own.
  nodePaths: [join(here, '..', 'node_modules')],
  plugins: [inlineStyles()],
  logLevel: 'warning',
});
console.log(`bundled ${suites.length} suites into ${outdir}`);
