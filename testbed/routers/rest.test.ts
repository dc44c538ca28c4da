import assert from 'node:assert/strict';
import { after, before, beforeEach, test } from 'node:test';
import { RoutersControl } from './client.js';
import { fingerprint, RoutersStandIn } from './frame.js';

const PEPLINK_PASSWORD = 'Kai «3» Brücke';
const CRADLEPOINT_PASSWORD = 'pässword';
let stand: RoutersStandIn;
let control: RoutersControl;
let peplink: string;
let cradlepoint: string;

before(async () => {
  stand = await RoutersStandIn.start({
    quiet: true,
    controlPort: 0,
    routers: [
      {
        vendor: 'peplink',
        name: 'peplink',
        password: PEPLINK_PASSWORD,
        listen: [{ address: '127.0.0.2', port: 0 }],
      },
      {
        vendor: 'cradlepoint',
        name: 'cradlepoint',
        password: CRADLEPOINT_PASSWORD,
        listen: [{ address: '127.0.0.3', port: 0 }],
      },
    ],
  });
  control = new RoutersControl(stand.controlUrl);
  const [p, c] = stand.routers;
  peplink = `http://127.0.0.2:${p?.listeners[0]?.port}`;
  cradlepoint = `http://127.0.0.3:${c?.listeners[0]?.port}`;
});
after(() => stand.stop());
beforeEach(() => control.reset());

const basic = (s: string) => `Basic ${Buffer.from(s, 'utf8').toString('base64')}`;

async function peplinkLogin(password = PEPLINK_PASSWORD) {
  const r = await fetch(`${peplink}/api/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ username: 'admin', password }),
  });
  return { body: (await r.json()) as Record<string, unknown>, cookie: r.headers.get('set-cookie') };
}

test('Peplink: a login sets a cookie that GETs need; the log shows it only as a fingerprint', async () => {
  const login = await peplinkLogin();
  assert.deepEqual(login.body, { stat: 'ok' });
  assert.match(login.cookie ?? '', /^bauth=[\w-]+; Path=\/; HttpOnly$/);
  const pair = (login.cookie ?? '').split(';')[0] ?? '';
  const get = async (cookie?: string) =>
    (await fetch(`${peplink}/api/status.system.info`, {
      headers: cookie ? { Cookie: cookie } : {},
    }).then((r) => r.json())) as Record<string, unknown>;
  assert.equal((await get(pair)).stat, 'ok');
  assert.deepEqual(await get(), { stat: 'fail', message: 'Unauthorized' });
  assert.deepEqual(await get('bauth=forged'), { stat: 'fail', message: 'Unauthorized' });
  const log = await control.requests();
  const token = pair.slice('bauth='.length);
  assert.deepEqual(log[1]?.headers, { cookie: `bauth=${fingerprint(token)}` });
  const text = JSON.stringify(log);
  assert.ok(!text.includes(token) && !text.includes(PEPLINK_PASSWORD));
});

test('Peplink: a wrong password, and the login knobs', async () => {
  assert.deepEqual((await peplinkLogin('nope')).body, {
    stat: 'fail',
    message: 'Invalid username or password',
  });
  await control.setState({ loginNoCookie: true });
  const bare = await peplinkLogin();
  assert.deepEqual([bare.body, bare.cookie], [{ stat: 'ok' }, null]);
  await control.setState({ loginNoCookie: false, loginStat: 'maybe' });
  assert.deepEqual((await peplinkLogin()).body, { stat: 'maybe' });
  await control.setState({ loginNotJson: true });
  const page = await fetch(`${peplink}/api/login`, { method: 'POST', body: '{}' });
  assert.match(await page.text(), /^<html>/);
});

test('Peplink: info.location also takes Basic credentials', async () => {
  const location = (authorization: string) =>
    fetch(`${peplink}/api/info.location`, { headers: { Authorization: authorization } }).then(
      (r) => r.json() as Promise<Record<string, unknown>>,
    );
  assert.equal((await location(basic(`admin:${PEPLINK_PASSWORD}`))).stat, 'ok');
  assert.equal((await location(basic('admin:wrong'))).stat, 'fail');
  const info = await fetch(`${peplink}/api/status.system.info`, {
    headers: { Authorization: basic(`admin:${PEPLINK_PASSWORD}`) },
  }).then((r) => r.json() as Promise<Record<string, unknown>>);
  assert.equal(info.stat, 'fail');
});

test('Cradlepoint: Basic credentials as UTF-8 on every path, else 401 with a challenge', async () => {
  const get = (path: string, authorization?: string) =>
    fetch(`${cradlepoint}${path}`, {
      headers: authorization ? { Authorization: authorization } : {},
    });
  const good = basic(`admin:${CRADLEPOINT_PASSWORD}`);
  const ok = await get('/api/status/product_info', good);
  assert.equal(ok.status, 200);
  assert.equal(
    ((await ok.json()) as { data: { product_name: string } }).data.product_name,
    'IBR900-600M',
  );
  // The same password's Latin-1 bytes are another password.
  const latin1 = `Basic ${Buffer.from(`admin:${CRADLEPOINT_PASSWORD}`, 'latin1').toString('base64')}`;
  for (const authorization of [undefined, latin1, basic('admin:wrong')]) {
    const r = await get('/api/status/wan/devices', authorization);
    assert.equal(r.status, 401);
    assert.equal(r.headers.get('www-authenticate'), 'Basic realm="NCOS"');
  }
  const log = await control.requests();
  assert.equal(log[0]?.headers.authorization, `Basic ${fingerprint(good.slice('Basic '.length))}`);
  assert.ok(!JSON.stringify(log).includes(good.slice('Basic '.length)));
});

test('Cradlepoint: the firmware faults and a refusal', async () => {
  const good = basic(`admin:${CRADLEPOINT_PASSWORD}`);
  const fw = () => fetch(`${cradlepoint}/api/status/fw_info`, { headers: { Authorization: good } });
  await control.setState({ router: 'cradlepoint', fwFault: '500' });
  assert.equal((await fw()).status, 500);
  await control.setState({ router: 'cradlepoint', fwFault: 'refused' });
  assert.equal(((await (await fw()).json()) as { success: boolean }).success, false);
  await control.setState({ router: 'cradlepoint', fwFault: null, refuse: { reason: 'busy' } });
  assert.deepEqual(await (await fw()).json(), { success: false, reason: 'busy' });
});
