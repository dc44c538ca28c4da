// The gateway stand-in on this namespace's loopback: its commands over the valve model, its
// reply modes byte for byte, tolerant request reading, the raw log and the control API.
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { after, before, beforeEach, describe, test } from 'node:test';
import { GatewaySet, type Gateway } from './gateway.js';

interface Exchange {
  bytes: Buffer;
  closed: boolean;
}

/**
 * Sends `raw` (in pieces, as a slow client might) and collects what comes back until the peer
 * closes or `ms` runs out. Replies that close end it early, so the default only bounds a loaded
 * machine's wait.
 */
function exchange(port: number, raw: Buffer | string, ms = 15000, pieces = 1): Promise<Exchange> {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host: '127.0.0.1', port });
    const chunks: Buffer[] = [];
    let closed = false;
    const timer = setTimeout(() => {
      socket.destroy();
      resolve({ bytes: Buffer.concat(chunks), closed });
    }, ms);
    socket.on('connect', () => {
      const data = Buffer.from(raw);
      const size = Math.ceil(data.length / pieces);
      for (let i = 0; i < data.length; i += size) {
        const piece = data.subarray(i, i + size);
        setTimeout(() => socket.write(piece), (i / size) * 20);
      }
    });
    socket.on('data', (c: Buffer) => chunks.push(c));
    socket.on('end', () => {
      closed = true;
      clearTimeout(timer);
      socket.destroy();
      resolve({ bytes: Buffer.concat(chunks), closed });
    });
    socket.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
  });
}

function request(body: string, eol = '\r\n'): string {
  const length = Buffer.byteLength(body);
  return `POST /api.shtml HTTP/1.1${eol}Host: 127.0.0.1${eol}Content-Type: application/json${eol}Content-Length: ${length}${eol}${eol}${body}`;
}

function bodyOf(reply: Buffer): unknown {
  const text = reply.toString('utf8');
  return JSON.parse(text.slice(text.indexOf('\r\n\r\n') + 4));
}

describe('gateway stand-in', () => {
  let set: GatewaySet;
  let gw: Gateway;
  let control: http.Server;
  let controlPort = 0;

  const port = () => gw.boundPort ?? -1;
  const send = async (command: unknown) =>
    bodyOf((await exchange(port(), request(JSON.stringify(command)))).bytes);
  const ctl = async (method: string, path: string, body?: unknown) => {
    const res = await fetch(`http://127.0.0.1:${controlPort}${path}`, {
      method,
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return { status: res.status, json: (await res.json()) as Record<string, unknown> };
  };

  before(async () => {
    set = await GatewaySet.start([
      {
        address: '127.0.0.1',
        port: 0,
        gwId: 'A',
        volUnit: 'gal',
        valves: [
          { id: 'A1', name: 'Tank', speed: 6 },
          { id: 'A2', name: ' Deck ' },
        ],
      },
    ]);
    const first = set.gateways[0];
    assert.ok(first);
    gw = first;
    control = http.createServer((req, res) => void set.control(req, res));
    await new Promise<void>((r) => control.listen({ host: '127.0.0.1', port: 0 }, r));
    controlPort = (control.address() as net.AddressInfo).port;
  });

  after(async () => {
    await set.stop();
    await new Promise<void>((r) => control.close(() => r()));
  });

  beforeEach(async () => {
    await set.reset();
  });

  test('cmd 16 lists the valves, and its variants leave out what real gateways leave out', async () => {
    const full = {
      ret: 0,
      gw_id: 'A',
      end_dev: ['A1', 'A2'],
      dev_name: ['Tank', ' Deck '],
      vol_unit: 'gal',
    };
    assert.deepEqual(await send({ cmd: 16 }), full);
    assert.deepEqual(await send({ cmd: 16, gw_id: 'A' }), full);
    assert.deepEqual(await send({ cmd: 16, gw_id: 'Z' }), { ret: 1, msg: 'gw_id mismatch' });

    assert.equal(
      (await ctl('POST', '/__testbed/options', { gateway: 'A', listWithoutId: false })).status,
      200,
    );
    assert.deepEqual(await send({ cmd: 16 }), { ret: 0, gw_id: 'A' });
    assert.deepEqual(await send({ cmd: 16, gw_id: 'A' }), full);

    await ctl('POST', '/__testbed/options', {
      gateway: '127.0.0.1',
      endDev: ['', 'A2'],
      devName: null,
    });
    assert.deepEqual(await send({ cmd: 16, gw_id: 'A' }), {
      ret: 0,
      gw_id: 'A',
      end_dev: ['', 'A2'],
      vol_unit: 'gal',
    });
    await ctl('POST', '/__testbed/options', { gateway: 'A', endDev: [] });
    assert.deepEqual((await send({ cmd: 16 })) as Record<string, unknown>, {
      ...full,
      end_dev: [],
    });
  });

  test('cmd 6 opens, cmd 3 reports in each watering form, cmd 7 closes, on the shared model', async () => {
    assert.deepEqual(await send({ cmd: 0 }), { ret: 0 });
    assert.deepEqual(
      await send({ cmd: 6, gw_id: 'A', dev_id: 'A1', duration: 60, volume_limit: 10 }),
      { ret: 0 },
    );
    assert.equal(set.model.status('A1')?.watering, true);
    const forms: [string, unknown, unknown][] = [
      ['boolean', true, false],
      ['number', 1, 0],
      ['string', 'true', 'false'],
      ['digit', '1', '0'],
    ];
    for (const [wateringAs, on, off] of forms) {
      await ctl('POST', '/__testbed/options', { gateway: 'A', wateringAs });
      const s = (await send({ cmd: 3, gw_id: 'A', dev_id: 'A1' })) as Record<string, unknown>;
      assert.equal(s.is_watering, on, wateringAs);
      assert.equal(s.speed, 6);
      assert.ok(
        typeof s.remain_duration === 'number' && s.remain_duration > 0 && s.remain_duration <= 60,
      );
      const idle = (await send({ cmd: 3, gw_id: 'A', dev_id: 'A2' })) as Record<string, unknown>;
      assert.equal(idle.is_watering, off, wateringAs);
    }
    assert.deepEqual(await send({ cmd: 7, gw_id: 'A', dev_id: 'A1' }), { ret: 0 });
    assert.equal(set.model.status('A1')?.watering, false);
    assert.deepEqual(await send({ cmd: 7, gw_id: 'A', dev_id: 'nope' }), {
      ret: 1,
      msg: 'unknown device',
    });
    assert.deepEqual(await send({ cmd: 99 }), { ret: 1, msg: 'unknown command' });
  });

  test('reads a request tolerantly and logs its exact bytes', async () => {
    const raw = request('{"cmd":0,"x":"Ä"}', '\n');
    const got = await exchange(port(), raw, 15000, 4);
    assert.equal(got.closed, true);
    assert.deepEqual(bodyOf(got.bytes), { ret: 0 });
    const { json } = await ctl('GET', '/__testbed/requests');
    const log = json.requests as {
      raw: string;
      rawBase64: string;
      command: unknown;
      gateway: string;
    }[];
    assert.equal(log.length, 1);
    assert.equal(Buffer.from(log[0]?.rawBase64 ?? '', 'base64').toString('utf8'), raw);
    assert.deepEqual(log[0]?.command, { cmd: 0, x: 'Ä' });
    assert.equal(log[0]?.gateway, '127.0.0.1');
  });

  test('each reply mode sends what it says', async () => {
    const body = '{"ret":0}';
    const head = (status: string, type: string, n: number, eol = '\r\n') =>
      `HTTP/1.1 ${status}${eol}Content-Type: ${type}${eol}Content-Length: ${n}${eol}Connection: close${eol}${eol}`;
    const page = `<html><head><title>Gateway</title></head><body><pre>${body}</pre></body></html>`;
    const cases: [Record<string, unknown>, Buffer][] = [
      [{ mode: 'plain' }, Buffer.from(head('200 OK', 'application/json', 9) + body)],
      [
        { mode: 'plain', status: '500 Internal Server Error', body: '{"ret":1}' },
        Buffer.from(head('500 Internal Server Error', 'application/json', 9) + '{"ret":1}'),
      ],
      [{ mode: 'html' }, Buffer.from(head('200 OK', 'text/html', page.length) + page)],
      [{ mode: 'padded' }, Buffer.from(head('200 OK', 'application/json', 14) + `  ${body}  \n`)],
      [{ mode: 'lf' }, Buffer.from(head('200 OK', 'application/json', 9, '\n') + body)],
      [{ mode: 'bare', body: '  raw text  ' }, Buffer.from('  raw text  ')],
      [
        { mode: 'not-utf8' },
        Buffer.concat([
          Buffer.from(head('200 OK', 'application/json', 12)),
          Buffer.from([0xff, 0xfe, 0xc3]),
          Buffer.from(body),
        ]),
      ],
    ];
    for (const [script, expected] of cases) {
      assert.equal((await ctl('POST', '/__testbed/reply', script)).status, 200);
      const got = await exchange(port(), request('{"cmd":0}'));
      assert.equal(got.closed, true, String(script.mode));
      assert.deepEqual(got.bytes, expected, String(script.mode));
    }

    await ctl('POST', '/__testbed/reply', { mode: 'never-close', body: '{"gw_id":"x"' });
    const open = await exchange(port(), request('{"cmd":0}'), 2000);
    assert.equal(open.closed, false);
    assert.ok(open.bytes.toString().endsWith('\r\n\r\n{"gw_id":"x"'));

    await ctl('POST', '/__testbed/reply', { mode: 'silent' });
    const silent = await exchange(port(), request('{"cmd":0}'), 2000);
    assert.deepEqual(silent, { bytes: Buffer.alloc(0), closed: false });

    const was = port();
    await ctl('POST', '/__testbed/reply', { gateway: 'A', mode: 'not-listening' });
    assert.equal(gw.boundPort, undefined);
    await assert.rejects(exchange(was, request('{"cmd":0}')), /ECONNREFUSED/);
    assert.equal((await ctl('POST', '/__testbed/reply', { mode: 'loud' })).status, 400);
    assert.equal(
      (await ctl('POST', '/__testbed/reply', { gateway: 'Q', mode: 'plain' })).status,
      404,
    );
  });

  test('the valves and their time through the control API, as the router agent cases drive them', async () => {
    const status = async (dev: string) =>
      (await send({ cmd: 3, gw_id: 'A', dev_id: dev })) as Record<string, unknown>;
    // An outside open has no cap; the model's time steps on its own.
    assert.equal(
      (await ctl('POST', '/__testbed/valves', { devId: 'A1', action: 'external' })).status,
      200,
    );
    assert.equal((await ctl('POST', '/__testbed/clock', { stepMs: 600_000 })).status, 200);
    const open = await status('A1');
    assert.equal(open.is_watering, true);
    assert.ok(Number(open.volume) >= 60 && Number(open.volume) < 61, String(open.volume));
    // Without cap enforcement water flows past the cap (gallons: 3.78541 L each).
    await ctl('POST', '/__testbed/valves', {
      devId: 'A2',
      action: 'set',
      speed: 2,
      enforceCap: false,
    });
    await ctl('POST', '/__testbed/valves', {
      devId: 'A2',
      action: 'open',
      durationSecs: 3600,
      volumeCapL: 3.78541,
    });
    await ctl('POST', '/__testbed/clock', { stepMs: 120_000 });
    const past = await status('A2');
    assert.equal(past.is_watering, true);
    assert.ok(Number(past.volume) >= 4, String(past.volume));
    await ctl('POST', '/__testbed/valves', { devId: 'A2', action: 'close' });
    assert.equal((await status('A2')).is_watering, false);
    // A timed outside run ends by its timer when the time crosses it.
    await ctl('POST', '/__testbed/valves', { devId: 'A2', action: 'external', durationSecs: 60 });
    await ctl('POST', '/__testbed/clock', { stepMs: 61_000 });
    assert.equal((await status('A2')).is_watering, false);
    for (const bad of [
      { devId: 'nope', action: 'close' },
      { devId: 'A1', action: 'fly' },
      { devId: 'A1', action: 'open' },
      { devId: 'A1', action: 'set', speed: -1 },
      { devId: 'A1', action: 'set', enforceCap: 'no' },
    ]) {
      assert.notEqual(
        (await ctl('POST', '/__testbed/valves', bad)).status,
        200,
        JSON.stringify(bad),
      );
    }
    assert.equal((await ctl('POST', '/__testbed/clock', { stepMs: -5 })).status, 400);

    // Options: no remain_duration; any vol_unit text.
    await ctl('POST', '/__testbed/options', { gateway: 'A', remainDuration: false, volUnit: '%%' });
    assert.deepEqual(Object.keys(await status('A1')), [
      'ret',
      'gw_id',
      'dev_id',
      'is_watering',
      'volume',
      'speed',
    ]);
    assert.equal(((await send({ cmd: 16 })) as Record<string, unknown>).vol_unit, '%%');

    // A per-command script answers that command only; a reset forgets it, the runs and the time.
    await ctl('POST', '/__testbed/reply', {
      mode: 'plain',
      status: '500 Internal Server Error',
      cmd: 6,
    });
    const failed = await exchange(
      port(),
      request('{"cmd":6,"gw_id":"A","dev_id":"A2","duration":5}'),
    );
    assert.ok(failed.bytes.toString().startsWith('HTTP/1.1 500 Internal Server Error\r\n'));
    assert.equal((await status('A2')).is_watering, true);
    assert.ok(
      (await exchange(port(), request('{"cmd":0}'))).bytes.toString().startsWith('HTTP/1.1 200 OK'),
    );
    assert.equal(
      (await ctl('POST', '/__testbed/reply', { mode: 'not-listening', cmd: 3 })).status,
      400,
    );
    await set.reset();
    assert.equal((await status('A1')).is_watering, false);
    assert.ok('remain_duration' in (await status('A1')));
    assert.ok(
      (await exchange(port(), request('{"cmd":6,"gw_id":"A","dev_id":"A2","duration":5}'))).bytes
        .toString()
        .startsWith('HTTP/1.1 200 OK'),
    );
    assert.equal(set.model.now() - Date.now() < 1000, true);
  });
});
