// The run's report and redaction: every form in which a secret can show up in a log is
// replaced, and the JUnit text counts failures the way scripts/summarize.mjs reads them.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Artifacts, junit, Redactor } from './report.js';

test('a secret is redacted as it is, URL-encoded, form-encoded and JSON-escaped', () => {
  const r = new Redactor();
  const secret = 'Ab+/9 "x"&é';
  r.add(secret);
  r.add('abc'); // too short to be a secret: never matched
  const forms = [secret, encodeURIComponent(secret), new URLSearchParams({ k: secret }).toString().slice(2), JSON.stringify(secret).slice(1, -1)];
  for (const form of forms) {
    const out = r.redact(`GET /api/shelly?k=${form}&vid=v_1 abc`);
    assert.equal(out, 'GET /api/shelly?k=<redacted>&vid=v_1 abc', form);
  }
  assert.equal(r.redact(JSON.stringify({ key: secret })), '{"key":"<redacted>"}');
});

test('artifacts are written redacted', () => {
  const dir = mkdtempSync(join(tmpdir(), 'bp-report-'));
  try {
    const r = new Redactor();
    r.add('hub-key-123456');
    const a = new Artifacts(dir, r);
    a.json('hub.json', { headers: { 'x-zorv-key': 'hub-key-123456' } });
    a.text('stderr.txt', 'sent hub-key-123456 twice: hub-key-123456');
    assert.ok(!readFileSync(join(dir, 'hub.json'), 'utf8').includes('hub-key-123456'));
    assert.equal(readFileSync(join(dir, 'stderr.txt'), 'utf8'), 'sent <redacted> twice: <redacted>');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('one case per step, a failure marked as such', () => {
  const xml = junit([
    { n: 1, title: 'Sign up', seconds: 3.21 },
    { n: 2, title: 'Sign "in" <again>', seconds: 1, failure: 'a & b' },
    { n: 3, title: 'Later', seconds: 0, failure: 'not reached' },
  ]);
  assert.equal((xml.match(/<testcase /g) ?? []).length, 3);
  assert.equal((xml.match(/<failure /g) ?? []).length, 2);
  assert.match(xml, /name="2\. Sign &quot;in&quot; &lt;again&gt;"/);
  assert.match(xml, /message="a &amp; b"/);
  assert.match(xml, /name="1\. Sign up" time="3\.2"\/>/);
});
