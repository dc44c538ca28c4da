import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { configDefaults, defineConfig } from 'vitest/config';
import { webFontsStylesheet } from './src/bridge/deployment';

// The deployment names the web-font service (or none, so local and test runs use the fallback
// fonts and contact no font host); its stylesheet link goes into the page shell here.
export function webFonts(href: string | null): Plugin {
  return {
    name: 'berthlark-web-fonts',
    transformIndexHtml: () =>
      href ? [{ tag: 'link', attrs: { rel: 'stylesheet', href }, injectTo: 'head' }] : [],
  };
}

// The page shell ships with its runs of blanks made one, none between tags, and its void
// elements without the closing slash HTML ignores: it holds no text where blanks count.
export function compactShell(): Plugin {
  return {
    name: 'berthlark-compact-shell',
    transformIndexHtml: {
      order: 'post',
      handler: (html) => html.replace(/\s+/g, ' ').replace(/> </g, '><').replace(/ \/>/g, '>'),
    },
  };
}

// The map library's worker at one fixed path, in the build and from the dev server: the
// library finds its worker on its own only from an http(s) page, so the map names this path.
export function mapWorker(): Plugin {
  const path = '/maplibre-gl-worker.mjs';
  const file = fileURLToPath(
    new URL('./node_modules/maplibre-gl/dist/maplibre-gl-worker.mjs', import.meta.url),
  );
  return {
    name: 'berthlark-map-worker',
    configureServer(server) {
      server.middlewares.use(path, (_req, res) => {
        res.setHeader('Content-Type', 'text/javascript');
        res.end(readFileSync(file));
      });
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: path.slice(1), source: readFileSync(file) });
    },
  };
}

// The routing worker at one fixed path: built from its own entry in the build, and served from
// the source by the dev server. It runs the routing engine only, so the build refuses it
// anything that would bring the page's services along.
export const ROUTING_WORKER_ENTRY = 'src/planner/routing/workerEntry.ts';
export const ROUTING_WORKER_FILE = 'assets/routing-worker.js';
const ROUTING_WORKER_CORE = ['src/core/geo.ts', 'src/core/numbers.ts', 'src/core/secureRandom.ts'];

/** The worker's inputs it must not carry: firebase, react, and src/core/ beyond the pure helpers. */
export function routingWorkerProblems(inputs: readonly string[]): string[] {
  const rel = (id: string) => id.replace(/\\/g, '/').replace(/^.*?\/web\//, '');
  return inputs
    .map(rel)
    .filter(
      (f) =>
        /node_modules\/(firebase|@firebase|react|react-dom|scheduler)\//.test(f) ||
        (f.startsWith('src/core/') && !ROUTING_WORKER_CORE.includes(f)),
    );
}

export function routingWorker(): Plugin {
  const path = `/${ROUTING_WORKER_FILE}`;
  return {
    name: 'berthlark-routing-worker',
    configureServer(server) {
      server.middlewares.use(path, (_req, res) => {
        res.setHeader('Content-Type', 'text/javascript');
        res.end(`import '/${ROUTING_WORKER_ENTRY}';\n`);
      });
    },
    generateBundle(_options, bundle) {
      const chunks = new Map(
        Object.values(bundle).flatMap((c) => (c.type === 'chunk' ? [[c.fileName, c]] : [])),
      );
      const seen = new Set<string>();
      const walk = (file: string) => {
        const c = chunks.get(file);
        if (!c || seen.has(file)) return;
        seen.add(file);
        c.imports.forEach(walk);
      };
      walk(ROUTING_WORKER_FILE);
      if (!seen.size) this.error(`the build has no ${ROUTING_WORKER_FILE}`);
      const inputs = [...seen].flatMap((f) => Object.keys(chunks.get(f)?.modules ?? {}));
      const problems = routingWorkerProblems(inputs);
      if (problems.length) this.error(`${ROUTING_WORKER_FILE} would carry ${problems.join(', ')}`);
    },
  };
}

// The commit the page is built from, for the Support tab; empty outside a checkout.
function buildCommit(): string {
  try {
    return execFileSync('git', ['rev-parse', '--short', 'HEAD'], {
      encoding: 'utf8',
      stdio: ['ignore', 'pipe', 'ignore'],
    }).trim();
  } catch {
    return '';
  }
}

// The shell serves dist/ from its own scheme under a policy that allows only hashed script
// files, so the build must emit module scripts as files and never inline one.
export default defineConfig({
  base: '/',
  plugins: [webFonts(webFontsStylesheet), compactShell(), mapWorker(), routingWorker()],
  define: { __BERTHLARK_BUILD_COMMIT__: JSON.stringify(buildCommit()) },
  esbuild: {
    jsx: 'automatic',
  },
  // Tests and their helpers reach the stand-ins as `testbed/…`; the product never imports them
  // (the tier lint rule refuses it).
  resolve: {
    alias: [
      { find: /^testbed\//, replacement: fileURLToPath(new URL('../testbed/', import.meta.url)) },
      { find: /^re2js$/, replacement: fileURLToPath(new URL('./stubs/re2js.ts', import.meta.url)) },
    ],
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL('./index.html', import.meta.url)),
        'routing-worker': fileURLToPath(new URL(`./${ROUTING_WORKER_ENTRY}`, import.meta.url)),
      },
      output: {
        entryFileNames: (chunk) =>
          chunk.name === 'routing-worker' ? ROUTING_WORKER_FILE : 'assets/[name]-[hash].js',
      },
    },
  },
  server: {
    host: 'localhost',
    port: 5173,
    strictPort: true,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    // Suites against the cloud stand-ins run with vitest.cloud.config.ts while they are up, and
    // those against fake routers with vitest.agent.config.ts.
    exclude: [
      ...configDefaults.exclude,
      'src/**/*.cloud.test.{ts,tsx}',
      'src/**/*.agent.test.{ts,tsx}',
    ],
    setupFiles: ['src/test/setup.ts'],
    // The shared components' styles, which the setup loads as the page has them.
    css: { include: [/src\/ui\/components\.css$/] },
    // Limits for a shared CI machine several times slower than a developer's: a case that
    // renders a page or starts a tool (the lint-rule cases start ESLint) can take many seconds
    // there. A limit is only a backstop; cases that check timing use their own clocks.
    testTimeout: 60_000,
    hookTimeout: 120_000,
    // Unhandled errors still fail the run, through vitest.reporter.ts, all but the runner's own
    // progress time-out under heavy load.
    dangerouslyIgnoreUnhandledErrors: true,
    reporters: ['default', './vitest.reporter.ts'],
  },
});
