import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, test } from 'node:test';
import { controlCall } from '../lib/control.js';
import { REDACTED, ShellyCloudStandIn } from './shellycloud.js';

const KEY = 'cloud-key+/1';
let stand: ShellyCloudStandIn;
let ca: Buffer;

before(async () => {
  stand = await ShellyCloudStandIn.start({
    dir: mkdtempSync(join(tmpdir(), 'shellycloud-')),
    authKey: KEY,
    quiet: true,
    devices: [{ id: 'shellypmmini-aa', status: { 'pm1:0': { voltage: 118.2 } } }],
  });
  ca = readFileSync(stand.ca);
});
after(() => stand.stop());
beforeEach(() => stand.reset());

const control = (method: string, path: string, body?: unknown) =>
  controlCall('shellycloud', stand.controlUrl, method, path, body);

function get(
  id: string,
  key: string,
  timeoutMs = 5_000,
): Promise<{ status: number; body: string }> {
  const q = new URLSearchParams({ id, auth_key: key });
  return new Promise((resolve, reject) => {
    const req = https.get(
      `https://127.0.0.1:${stand.port}/device/status?${q.toString()}`,
      { ca, timeout: timeoutMs },
      (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (c: string) => (body += c));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
      },
    );
    req.on('timeout', () => req.destroy(new Error('timed out')));
    req.on('error', reject);
  });
}

test('answers a known device with its status, trusted through the test CA', async () => {
  const r = await get('shellypmmini-aa', KEY);
  assert.equal(r.status, 200);
  assert.deepEqual(JSON.parse(r.body), {
    isok: true,
    data: { online: true, device_status: { 'pm1:0': { voltage: 118.2 } } },
  });
});

test('a wrong key and an unknown device are refusals', async () => {
  assert.equal(JSON.parse((await get('shellypmmini-aa', 'wrong')).body).isok, false);
  assert.equal(JSON.parse((await get('nobody', KEY)).body).isok, false);
});

test('misbehaves on demand: refusal, 500, garbage, silence', async () => {
  const cases: [string, (r: { status: number; body: string }) => void][] = [
    ['refuse', (r) => assert.equal(JSON.parse(r.body).isok, false)],
    ['error', (r) => assert.equal(r.status, 500)],
    ['garbage', (r) => assert.throws(() => JSON.parse(r.body))],
  ];
  for (const [mode, check] of cases) {
    await control('POST', 'state', { id: 'shellypmmini-aa', mode });
    check(await get('shellypmmini-aa', KEY));
  }
  await control('POST', 'state', { id: 'shellypmmini-aa', mode: 'silent' });
  await assert.rejects(get('shellypmmini-aa', KEY, 800), /timed out/);
});

test('the log never shows the key', async () => {
  await get('shellypmmini-aa', KEY);
  await get('shellypmmini-aa', 'wrong');
  const { requests } = (await control('GET', 'requests')) as {
    requests: { query: Record<string, string>; outcome: string }[];
  };
  assert.deepEqual(
    requests.map((r) => [r.query.auth_key, r.outcome]),
    [
      [REDACTED, 'ok'],
      [REDACTED, 'wrong key'],
    ],
  );
  assert.ok(!JSON.stringify(requests).includes(KEY));
});

test('refuses an address off loopback', async () => {
  await assert.rejects(
    ShellyCloudStandIn.start({ dir: tmpdir(), authKey: KEY, host: '0.0.0.0' }),
    /not a loopback/,
  );
});
