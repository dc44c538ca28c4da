// @vitest-environment node
// The routing engine goes into a worker: nothing it reaches, however indirectly, may bring
// firebase, react, storage or profile code. The tile loaders' page transports (src/bridge/) may
// come along, since the worker hands the loaders a source of its own and never calls them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { expect, it } from 'vitest';
import { importGraph } from '../../../tiers/graph.js';

const srcDir = path.resolve(fileURLToPath(new URL('../..', import.meta.url)));
const here = path.join(srcDir, 'planner', 'routing');
const engine = fs
  .readdirSync(here)
  .filter((f) => f.endsWith('.ts') && !f.endsWith('.test.ts'))
  .map((f) => path.join(here, f));
const CORE_ALLOWED = new Set(['core/geo.ts', 'core/numbers.ts', 'core/secureRandom.ts']);
const PACKAGES_ALLOWED = new Set(['@mapbox/vector-tile', 'pbf']);

it('the engine reaches no firebase, react, storage or profile code', () => {
  const { edges } = importGraph();
  const reached = new Set<string>();
  const walk = (file: string) => {
    const rel = path.relative(srcDir, file);
    if (reached.has(rel)) return;
    reached.add(rel);
    for (const { target } of edges.get(file) ?? []) walk(target);
  };
  engine.forEach(walk);
  expect(engine.length).toBeGreaterThan(2);
  const files = [...reached];
  expect(files.filter((f) => f.startsWith('core/') && !CORE_ALLOWED.has(f))).toEqual([]);
  expect(files.filter((f) => /Store\.ts$|\.tsx$|^(app|test|ui)\//.test(f))).toEqual([]);
  // Only the loaders' transports bring the bridge.
  expect(files.filter((f) => f.startsWith('bridge/')).length).toBeGreaterThan(0);
  for (const f of files.filter((f) => f.startsWith('planner/routing/')))
    expect(
      (edges.get(path.join(srcDir, f)) ?? []).filter(({ target }) =>
        path.relative(srcDir, target).startsWith('bridge/'),
      ),
    ).toEqual([]);
  const packages = new Set(
    files.flatMap((rel) =>
      ts
        .preProcessFile(fs.readFileSync(path.join(srcDir, rel), 'utf8'), true, true)
        .importedFiles.map((f) => f.fileName)
        .filter((name) => !name.startsWith('.')),
    ),
  );
  expect([...packages].filter((p) => !PACKAGES_ALLOWED.has(p))).toEqual([]);
});
