// Router credentials and configuration backups kept by the cloud: only members with
// `view_secrets` read them and only those with `change_secrets` write them, the bodies are
// checked, and no password or backup text reaches the request log or the stand-in's output.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { before, beforeEach, describe, test } from 'node:test';
import {
  cloud,
  createUser,
  requests,
  reset,
  seedCrewVehicle,
  type TestUser,
} from '../lib/client.js';
import { requireSet, TESTBED } from './helpers.js';

const VID = 'v_router001';
const DEVICE = 'tqm_net_0a1b2c3d4e5f';
const PASSWORD = 'router-pw-4f1d';
const BACKUP = JSON.stringify({
  v: 1,
  capturedAt: 1,
  deviceId: DEVICE,
  wifi: [{ networks: [{ key: 'wifi-key-93be' }] }],
});

let coowner: TestUser;
let admin: TestUser;
let monitor: TestUser;
let outsider: TestUser;

// Every route with a valid request for VID.
const ROUTES: [string, string, Record<string, unknown> | undefined][] = [
  ['GET', `/api/netcred?vid=${VID}&device=${DEVICE}`, undefined],
  ['POST', '/api/netcred', { vid: VID, deviceId: DEVICE, username: 'root', password: PASSWORD }],
  ['DELETE', `/api/netcred?vid=${VID}&device=${DEVICE}`, undefined],
  ['GET', `/api/routerbackup?vid=${VID}`, undefined],
  ['POST', '/api/routerbackup', { vid: VID, deviceId: DEVICE, backup: BACKUP }],
];

function call(who: TestUser, method: string, p: string, body?: unknown) {
  return cloud(p, { method, token: who.idToken, ...(body === undefined ? {} : { body }) });
}

before(async () => {
  await requireSet();
  await reset({ emulators: true });
  [coowner, admin, monitor, outsider] = (await Promise.all([
    createUser(),
    createUser(),
    createUser(),
    createUser(),
  ])) as [TestUser, TestUser, TestUser, TestUser];
});

beforeEach(async () => {
  await reset();
  await seedCrewVehicle(VID, coowner, [
    [coowner, 'coowner'],
    [admin, 'admin'],
    [monitor, 'monitor'],
  ]);
});

describe('router credentials and backups in the cloud', () => {
  test('a co-owner writes, reads and deletes; reads before a write are a 404 and an empty map', async () => {
    const cases: [string, string, unknown, number, unknown][] = [
      ['GET', `/api/netcred?vid=${VID}&device=${DEVICE}`, undefined, 404, { error: 'not found' }],
      ['GET', `/api/routerbackup?vid=${VID}`, undefined, 200, { backups: {} }],
      ...ROUTES.filter(([m]) => m === 'POST').map(
        ([m, p, b]) => [m, p, b, 200, { ok: true }] as [string, string, unknown, number, unknown],
      ),
      [
        'GET',
        `/api/netcred?vid=${VID}&device=${DEVICE}`,
        undefined,
        200,
        { username: 'root', password: PASSWORD },
      ],
      ['GET', `/api/routerbackup?vid=${VID}`, undefined, 200, { backups: { [DEVICE]: BACKUP } }],
      ['DELETE', `/api/netcred?vid=${VID}&device=${DEVICE}`, undefined, 200, { ok: true }],
      // Gone, and deleting again is no error.
      ['DELETE', `/api/netcred?vid=${VID}&device=${DEVICE}`, undefined, 200, { ok: true }],
      ['GET', `/api/netcred?vid=${VID}&device=${DEVICE}`, undefined, 404, { error: 'not found' }],
    ];
    for (const [method, p, body, status, answer] of cases) {
      const r = await call(coowner, method, p, body);
      assert.deepEqual([r.status, r.body], [status, answer], `${method} ${p}`);
    }
  });

  test('a monitor and a non-member get 403 on every route; an admin on reads and writes', async () => {
    const refused: [TestUser, string][] = [
      [monitor, 'monitor'],
      [outsider, 'non-member'],
      [admin, 'admin'],
    ];
    for (const [who, name] of refused) {
      for (const [method, p, body] of ROUTES) {
        const r = await call(who, method, p, body);
        assert.deepEqual(
          [r.status, r.body],
          [403, { error: 'forbidden' }],
          `${name}: ${method} ${p}`,
        );
      }
    }
    // Nothing was stored by the refused writes.
    const r = await call(coowner, 'GET', `/api/routerbackup?vid=${VID}`);
    assert.deepEqual(r.body, { backups: {} });
  });

  test('bodies are checked before anything is stored', async () => {
    const cases: [string, Record<string, unknown>, number][] = [
      ['/api/netcred', { vid: VID, username: 'root', password: 'x' }, 400],
      ['/api/netcred', { vid: VID, deviceId: 7, username: 'root', password: 'x' }, 400],
      ['/api/netcred', { vid: VID, deviceId: DEVICE, password: 'x' }, 400],
      ['/api/netcred', { vid: VID, deviceId: DEVICE, username: 'root', password: 12 }, 400],
      ['/api/netcred', { vid: VID, deviceId: DEVICE, username: '', password: '' }, 200],
      ['/api/routerbackup', { vid: VID, backup: BACKUP }, 400],
      ['/api/routerbackup', { vid: VID, deviceId: DEVICE, backup: { v: 1 } }, 400],
      ['/api/routerbackup', { vid: VID, deviceId: DEVICE, backup: 'x'.repeat(300 * 1024) }, 400],
      ['/api/routerbackup', { vid: VID, deviceId: DEVICE, backup: 'x'.repeat(256 * 1024) }, 200],
    ];
    for (const [p, body, status] of cases) {
      const r = await call(coowner, 'POST', p, body);
      assert.equal(r.status, status, `${p} ${JSON.stringify(Object.keys(body))} ${status}`);
    }
  });

  test('no password or backup text reaches the request log or the stand-in output', async () => {
    for (const [method, p, body] of ROUTES) await call(coowner, method, p, body);
    const log = (await requests()).filter((r) => r.path.startsWith('/api/'));
    assert.deepEqual(
      log.filter((r) => r.method === 'POST').map((r) => r.body),
      [
        { vid: VID, deviceId: DEVICE, username: 'root', password: '<redacted>' },
        { vid: VID, deviceId: DEVICE, backup: '<redacted>' },
      ],
    );
    const output = await readFile(
      path.join(process.env.TESTBED_RUN_DIR ?? path.join(TESTBED, '.run'), 'cloud.log'),
      'utf8',
    );
    for (const [text, name] of [
      [JSON.stringify(log), 'the request log'],
      [output, "the stand-in's output"],
    ] as const) {
      for (const secret of [PASSWORD, 'wifi-key-93be']) {
        assert.ok(!text.includes(secret), `${name} holds a secret`);
      }
    }
  });
});
