// Sums the JUnit reports of a test run: prints each suite's counts and a last line
// "N passed, N failed". Exits 1 when any case failed, a named suite left no report, or no
// case ran at all.
import { readdirSync, readFileSync, existsSync } from "node:fs";
import { join } from "node:path";

const [dir, ...expected] = process.argv.slice(2);
if (!dir) {
  console.error("usage: node scripts/summarize.mjs REPORT_DIR [SUITE ...]");
  process.exit(2);
}

export function countJunit(xml) {
  let passed = 0;
  let failed = 0;
  let skipped = 0;
  const failures = [];
  // Each <testcase .../> or <testcase ...>...</testcase>.
  const re = /<testcase\b[^>]*?(\/>|>([\s\S]*?)<\/testcase>)/g;
  for (const m of xml.matchAll(re)) {
    const body = m[2] ?? "";
    const attrs = m[0].slice(0, m[0].indexOf(">"));
    if (/<(failure|error)\b/.test(body)) {
      failed++;
      const attr = (k) => (attrs.match(new RegExp(`\\b${k}="([^"]*)"`)) ?? [])[1] ?? "";
      failures.push([attr("classname"), attr("name")].filter(Boolean).join(" > "));
    } else if (/<skipped\b/.test(body) || /status="(notrun|disabled|skipped)"/.test(attrs)) skipped++;
    else passed++;
  }
  return { passed, failed, skipped, failures };
}

let total = { passed: 0, failed: 0, skipped: 0 };
let bad = false;
const files = existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith(".xml")) : [];
for (const name of expected) {
  if (!files.some((f) => f === `${name}.xml` || f.startsWith(`${name}`))) {
    console.log(`${name}: no report`);
    total.failed++;
    bad = true;
  }
}
for (const f of files.sort()) {
  const c = countJunit(readFileSync(join(dir, f), "utf8"));
  console.log(`${f.replace(/\.xml$/, "")}: ${c.passed} passed, ${c.failed} failed${c.skipped ? `, ${c.skipped} skipped` : ""}`);
  // The names of what failed, so a run's tail alone says where to look.
  for (const name of c.failures.slice(0, 20)) console.log(`  failed: ${name}`);
  total.passed += c.passed;
  total.failed += c.failed;
  total.skipped += c.skipped;
}
const tail = total.skipped ? `, ${total.skipped} skipped` : "";
console.log(`${total.passed} passed, ${total.failed} failed${tail}`);
if (total.failed > 0 || bad || total.passed === 0) process.exit(1);
