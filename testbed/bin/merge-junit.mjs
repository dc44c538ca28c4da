#!/usr/bin/env node
// merge-junit.mjs OUT IN... : one JUnit report from several (node's test runner writes one per run).
import { readFileSync, writeFileSync } from 'node:fs';

const [out, ...inputs] = process.argv.slice(2);
const bodies = inputs.map((f) => {
  const xml = readFileSync(f, 'utf8');
  const m = /<testsuites[^>]*>([\s\S]*)<\/testsuites>/.exec(xml);
  return m ? m[1] : '';
});
writeFileSync(
  out,
  `<?xml version="1.0" encoding="utf-8"?>\n<testsuites>${bodies.join('')}</testsuites>\n`,
);
