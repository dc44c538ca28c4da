// Turns the runs' result files (DIR/<suite>.results: "ok - name" or "not ok - name: reason"
// per line) into one JUnit report and prints "N passed, N failed".
//   node junit.mjs DIR REPORT.xml
import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const [dir, report] = process.argv.slice(2);
// XML 1.0 has no place for most control characters.
const printable = (s) =>
  Array.from(s, (c) => (c < ' ' && c !== '\t' && c !== '\n' && c !== '\r' ? '?' : c)).join('');
const xml = (s) =>
  printable(s)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');

let passed = 0;
let failed = 0;
const suites = [];
for (const file of readdirSync(dir)
  .filter((f) => f.endsWith('.results'))
  .sort()) {
  const suite = basename(file, '.results');
  const cases = [];
  for (const line of readFileSync(join(dir, file), 'utf8').split('\n')) {
    let m;
    if ((m = /^ok - (.*)$/.exec(line))) {
      cases.push(`    <testcase classname="shell.${xml(suite)}" name="${xml(m[1])}"/>`);
      passed += 1;
    } else if ((m = /^not ok - (.*?)(?:: (.*))?$/.exec(line))) {
      const reason = m[2] ?? 'failed';
      cases.push(
        `    <testcase classname="shell.${xml(suite)}" name="${xml(m[1])}">\n` +
          `      <failure message="${xml(reason)}"/>\n    </testcase>`,
      );
      failed += 1;
    }
  }
  const failures = cases.filter((c) => c.includes('<failure')).length;
  suites.push(
    `  <testsuite name="shell.${xml(suite)}" tests="${cases.length}" failures="${failures}">\n` +
      cases.join('\n') +
      '\n  </testsuite>',
  );
}
writeFileSync(
  report,
  `<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="${passed + failed}" failures="${failed}">\n${suites.join('\n')}\n</testsuites>\n`,
);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
