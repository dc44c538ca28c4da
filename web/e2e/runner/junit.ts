// The runs' cases as one JUnit report: one test suite per run, class name "shell.<run>".
import type { Case } from './context.js';

// XML 1.0 has no place for most control characters.
const xml = (s: string) =>
  Array.from(s, (c) => (c < ' ' && c !== '\t' && c !== '\n' && c !== '\r' ? '?' : c))
    .join('')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;');

export interface SuiteCases {
  run: string;
  cases: Case[];
}

export function junit(suites: SuiteCases[]): string {
  let tests = 0;
  let failures = 0;
  const parts = suites.map(({ run, cases }) => {
    const failed = cases.filter((c) => c.failure !== undefined).length;
    tests += cases.length;
    failures += failed;
    const lines = cases.map((c) => {
      const time = c.seconds === undefined ? '' : ` time="${c.seconds.toFixed(1)}"`;
      const head = `    <testcase classname="shell.${xml(run)}" name="${xml(c.name)}"${time}`;
      return c.failure === undefined
        ? `${head}/>`
        : `${head}>\n      <failure message="${xml(c.failure)}"/>\n    </testcase>`;
    });
    return (
      `  <testsuite name="shell.${xml(run)}" tests="${cases.length}" failures="${failed}">\n` +
      lines.map((l) => `${l}\n`).join('') +
      '  </testsuite>'
    );
  });
  return (
    `<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="${tests}" failures="${failures}">\n` +
    parts.map((p) => `${p}\n`).join('') +
    '</testsuites>\n'
  );
}
