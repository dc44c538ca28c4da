// The run's redaction: every form in which a secret can show up in a log is replaced.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { Artifacts, Redactor } from './report.js';

test('a secret is redacted as it is, URL-encoded, form-encoded and JSON-escaped', () => {
  const r = new Redactor();
  const secret = 'Ab+/9 "x"&é';
  r.add(secret);
  r.add('abc'); // too short to be a secret: never matched
  const forms = [
    secret,
    encodeURIComponent(secret),
    new URLSearchParams({ k: secret }).toString().slice(2),
    JSON.stringify(secret).slice(1, -1),
  ];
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
    assert.equal(
      readFileSync(join(dir, 'stderr.txt'), 'utf8'),
      'sent <redacted> twice: <redacted>',
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
