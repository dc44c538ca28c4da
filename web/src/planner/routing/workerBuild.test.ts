// @vitest-environment node
// The routing worker's bundle carries the engine and what it reaches, and the build's guard
// refuses it anything from the page's services: the guard is run here over the entry's real
// inputs, and over inputs it must catch.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'esbuild';
import { expect, it } from 'vitest';
import { ROUTING_WORKER_ENTRY, routingWorkerProblems } from '../../../vite.config';

const webDir = path.resolve(fileURLToPath(new URL('../../..', import.meta.url)));

it('the worker entry reaches no firebase, react or service code', async () => {
  const { metafile } = await build({
    entryPoints: [path.join(webDir, ROUTING_WORKER_ENTRY)],
    absWorkingDir: webDir,
    bundle: true,
    write: false,
    format: 'esm',
    platform: 'browser',
    metafile: true,
    logLevel: 'silent',
  });
  const inputs = Object.keys(metafile.inputs);
  expect(inputs).toContain('src/planner/routing/autoRoute.ts');
  expect(inputs).toContain('src/core/geo.ts');
  expect(inputs.filter((f) => f.startsWith('src/core/')).sort()).toEqual([
    'src/core/geo.ts',
    'src/core/numbers.ts',
    'src/core/secureRandom.ts',
  ]);
  expect(routingWorkerProblems(inputs)).toEqual([]);
});

it.each([
  ['/w/web/node_modules/firebase/app/dist/index.esm.js', true],
  ['/w/web/node_modules/@firebase/auth/dist/esm/index.js', true],
  ['/w/web/node_modules/react/index.js', true],
  ['/w/web/node_modules/react-dom/client.js', true],
  ['/w/web/src/core/profileStorage.ts', true],
  ['/w/web/src/core/geo.ts', false],
  ['/w/web/node_modules/pbf/index.js', false],
  ['/w/web/src/bridge/nativeFetch.ts', false],
])('the guard on %s: refused %s', (input, refused) => {
  expect(routingWorkerProblems([input]).length > 0).toBe(refused);
});
