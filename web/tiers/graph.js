// web/src's import graph by tier: every module's imports (type imports and lazy imports
// included), which tier pairs they join, the ones the tiers refuse and the import circles.
// `node tiers/graph.js` prints it and exits 1 when anything is refused or circular.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';
import { importRefusal } from './rule.js';
import { folderOf, SRC_DIR, TIERS, tierOf } from './tiers.js';

const EXTENSIONS = ['.ts', '.tsx', '.d.ts', '/index.ts', '/index.tsx'];

function sourceFiles(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) return sourceFiles(full);
    return /\.tsx?$/.test(entry.name) ? [full] : [];
  });
}

function resolveModule(importer, spec) {
  if (!spec.startsWith('.')) return null;
  const base = path.resolve(path.dirname(importer), spec);
  if (fs.existsSync(base) && fs.statSync(base).isFile()) return base;
  for (const ext of EXTENSIONS) if (fs.existsSync(base + ext)) return base + ext;
  return null;
}

/** Modules of src/ and, for each, the src/ modules it imports with the text it names them by. */
export function importGraph(srcDir = SRC_DIR) {
  const files = sourceFiles(srcDir).sort();
  const edges = new Map();
  for (const file of files) {
    const { importedFiles } = ts.preProcessFile(fs.readFileSync(file, 'utf8'), true, true);
    const out = [];
    for (const { fileName } of importedFiles) {
      const target = resolveModule(file, fileName);
      if (target && target.startsWith(srcDir + path.sep) && /\.tsx?$/.test(target)) {
        out.push({ spec: fileName, target });
      }
    }
    edges.set(file, out);
  }
  return { files, edges };
}

/** The strongly connected groups of more than one module (or a module importing itself). */
export function circles({ files, edges }) {
  let index = 0;
  const idx = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const found = [];
  const visit = (v) => {
    idx.set(v, index);
    low.set(v, index);
    index += 1;
    stack.push(v);
    onStack.add(v);
    for (const { target: w } of edges.get(v) ?? []) {
      if (!idx.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) === idx.get(v)) {
      const group = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      const self = (edges.get(v) ?? []).some((e) => e.target === v);
      if (group.length > 1 || self) found.push(group.sort());
    }
  };
  for (const f of files) if (!idx.has(f)) visit(f);
  return found;
}

/** Imports the tier rule refuses, as `{ from, spec, why }`. */
export function refusedImports({ edges }) {
  const refused = [];
  for (const [from, list] of edges) {
    for (const { spec } of list) {
      const why = importRefusal(from, spec);
      if (why) refused.push({ from, spec, why });
    }
  }
  return refused;
}

function report() {
  const graph = importGraph();
  const rel = (f) => path.relative(SRC_DIR, f);
  const lines = [];
  const tierName = (f) => tierOf(f)?.name ?? `(no tier: ${folderOf(f)})`;
  lines.push('Modules by tier:');
  for (const tier of TIERS) {
    const mods = graph.files.filter((f) => tierOf(f) === tier);
    const folders = tier.folders.filter((d) => mods.some((f) => folderOf(f) === d));
    lines.push(
      `  ${tier.name.padEnd(13)} ${String(mods.length).padStart(4)}  ${folders.join(' ')}`,
    );
  }
  const pairs = new Map();
  for (const [from, list] of graph.edges) {
    for (const { target } of list) {
      const key = `${tierName(from)} -> ${tierName(target)}`;
      pairs.set(key, (pairs.get(key) ?? 0) + 1);
    }
  }
  lines.push('Imports by tier (importer -> imported):');
  for (const [key, n] of [...pairs].sort()) lines.push(`  ${key.padEnd(32)} ${n}`);
  const refused = refusedImports(graph);
  lines.push(`Refused imports: ${refused.length}`);
  for (const r of refused) lines.push(`  ${rel(r.from)}: '${r.spec}': ${r.why}`);
  const found = circles(graph);
  lines.push(`Import circles: ${found.length}`);
  for (const group of found) lines.push(`  ${group.map(rel).join(' -> ')}`);
  console.log(lines.join('\n'));
  return refused.length === 0 && found.length === 0;
}

if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(import.meta.filename)) {
  process.exitCode = report() ? 0 : 1;
}
