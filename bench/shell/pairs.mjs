// Turns paired measurements into benchmark rows: node pairs.mjs FILE SPEC_JSON
//   FILE       lines "METRIC program|bare VALUE", one program and one bare value per pair
//   SPEC_JSON  {METRIC: {benchmark, unit, goal}} (a metric without a bare side has goal null)
// Prints one line per metric and appends {benchmark, figure, baseline, unit, goal, spread} as a
// JSON line to the file named by BENCH_ROWS, when set. Figures are medians; the spread is the
// interquartile range of each side and of the paired ratios. Fails when a metric has no value.
import { appendFileSync, readFileSync } from 'node:fs';

const [file, specText] = process.argv.slice(2);
const spec = JSON.parse(specText);
const values = {};
for (const line of readFileSync(file, 'utf8').split('\n')) {
  const [metric, side, value] = line.trim().split(/\s+/);
  if (!(metric in spec) || !['program', 'bare'].includes(side) || !Number.isFinite(+value))
    continue;
  (values[metric] ??= { program: [], bare: [] })[side].push(+value);
}

const quantile = (list, q) => {
  const s = [...list].sort((a, b) => a - b);
  const at = (s.length - 1) * q;
  const lo = Math.floor(at);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (at - lo);
};
const round = (x) => +x.toPrecision(4);
const iqr = (list) => `${round(quantile(list, 0.25))}–${round(quantile(list, 0.75))}`;

let missing = false;
for (const [metric, { benchmark, unit, goal }] of Object.entries(spec)) {
  const { program = [], bare = [] } = values[metric] ?? {};
  if (!program.length) {
    console.error(`${metric}: no measurement`);
    missing = true;
    continue;
  }
  const figure = round(quantile(program, 0.5));
  const baseline = bare.length ? round(quantile(bare, 0.5)) : null;
  const parts = [`n=${program.length}`, `IQR ${iqr(program)}`];
  if (bare.length) {
    const n = Math.min(program.length, bare.length);
    const ratios = Array.from({ length: n }, (_, i) => program[i] / bare[i]);
    parts.push(`bare IQR ${iqr(bare)}`, `paired ratio IQR ${iqr(ratios)}`);
  }
  const row = {
    benchmark,
    figure,
    baseline,
    unit,
    goal,
    spread: parts.join(', '),
  };
  const ratio = baseline ? ` (${(figure / baseline).toFixed(2)}× of ${baseline})` : '';
  console.log(`${benchmark}: ${figure} ${unit}${ratio}; ${row.spread}`);
  if (process.env.BENCH_ROWS) appendFileSync(process.env.BENCH_ROWS, JSON.stringify(row) + '\n');
}
process.exitCode = missing ? 1 : 0;
