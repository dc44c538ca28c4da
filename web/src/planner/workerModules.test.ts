// @vitest-environment node
// The routing engine's worker carries the planner's pure modules: nothing they reach may bring
// storage, the bridge, react or firebase with it.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import ts from 'typescript';
import { expect, it } from 'vitest';
import { importGraph } from '../../tiers/graph.js';

const srcDir = path.resolve(fileURLToPath(new URL('..', import.meta.url)));
const PURE = [
  'planner/route.ts',
  'planner/greatCircle.ts',
  'planner/plannerSettings.ts',
  'planner/plannerFormat.ts',
];
const ALLOWED = new Set([...PURE, 'core/geo.ts', 'core/numbers.ts', 'core/secureRandom.ts']);

it('the pure planner modules reach only each other and the pure core helpers', () => {
  const { edges } = importGraph();
  const reached = new Set<string>();
  const walk = (file: string) => {
    const rel = path.relative(srcDir, file);
    if (reached.has(rel)) return;
    reached.add(rel);
    for (const { target } of edges.get(file) ?? []) walk(target);
  };
  for (const file of PURE) walk(path.join(srcDir, file));
  expect([...reached].filter((f) => !ALLOWED.has(f))).toEqual([]);
  // Nor any package.
  for (const rel of reached) {
    const text = fs.readFileSync(path.join(srcDir, rel), 'utf8');
    const packages = ts
      .preProcessFile(text, true, true)
      .importedFiles.map((f) => f.fileName)
      .filter((name) => !name.startsWith('.'));
    expect({ [rel]: packages }).toEqual({ [rel]: [] });
  }
});
