import assert from 'node:assert/strict';
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { test } from 'node:test';
import {
  parseSend,
  parseSubnet,
  redactTarget,
  refusal,
  requestOf,
  Sensor,
  subnetOf,
} from './sensor.js';

test('reports go only to host addresses of the sensor subnet', () => {
  const subnet = subnetOf('10.213.0.9');
  const cases: [unknown, boolean][] = [
    ['10.213.0.1', true],
    ['10.213.0.254', true],
    ['10.213.0.0', false], // the network itself
    ['10.213.0.255', false], // broadcast
    ['10.213.1.1', false],
    ['127.0.0.1', false],
    ['192.168.1.10', false],
    ['10.213.0.1:3030', false],
    ['fe80::1', false],
    ['localhost', false],
    ['10.213.0.256', false],
    [7, false],
  ];
  for (const [to, allowed] of cases)
    assert.equal(refusal(to, subnet) === undefined, allowed, String(to));
  assert.equal(refusal('10.213.7.7', parseSubnet('10.213.0.0/16')), undefined);
});

test('the two report forms, and the log never shows k', () => {
  const device = '"</script><script>x=1</script>';
  const shelly = requestOf({
    to: '10.213.0.1',
    kind: 'shelly',
    vid: 'v_1',
    device,
    event: 'flood.alarm',
    k: 's3cr&t',
  });
  assert.equal(shelly.method, 'GET');
  assert.equal(shelly.body, null);
  const q = new URL(shelly.target, 'http://x').searchParams;
  assert.deepEqual(
    [q.get('vid'), q.get('device'), q.get('event'), q.get('k')],
    ['v_1', device, 'flood.alarm', 's3cr&t'],
  );
  assert.ok(!redactTarget(shelly.target).includes('s3cr'));
  assert.match(redactTarget(shelly.target), /&k=<redacted>$/);

  assert.deepEqual(requestOf({ to: '10.213.0.1', kind: 'flood', k: 'abc', body: { test: true } }), {
    method: 'POST',
    target: '/api/webhook/flood?k=abc',
    body: '{"test":true}',
  });
  assert.deepEqual(requestOf({ to: '10.213.0.1', kind: 'flood', method: 'GET', k: 'abc' }), {
    method: 'GET',
    target: '/api/webhook/flood?k=abc',
    body: null,
  });
  assert.equal(requestOf({ to: '10.213.0.1', kind: 'flood' }).target, '/api/webhook/flood');
  assert.throws(() => parseSend({ to: '10.213.0.1', kind: 'flood', method: 'PUT' }), /method/);
  assert.throws(() => parseSend({ to: '10.213.0.1', kind: 'shelly', vid: 'v' }), /device/);
});

test('a report leaves from the source address and the answer comes back whole', async () => {
  const seen: { remote?: string; method?: string; url?: string; type?: string; body: string }[] =
    [];
  const listener = http.createServer((req, res) => {
    let body = '';
    req.on('data', (c: Buffer) => (body += c.toString('utf8')));
    req.on('end', () => {
      seen.push({
        remote: req.socket.remoteAddress,
        method: req.method,
        url: req.url,
        type: req.headers['content-type'],
        body,
      });
      res.writeHead(200, { 'Content-Type': 'text/plain; charset=utf-8' }).end('OK');
    });
  });
  await new Promise<void>((resolve) => listener.listen({ host: '127.0.0.1', port: 0 }, resolve));
  try {
    const port = (listener.address() as AddressInfo).port;
    const sensor = new Sensor({ source: '127.0.0.2', subnet: parseSubnet('127.0.0.0/8'), port });
    const answer = await sensor.send({
      to: '127.0.0.1',
      kind: 'flood',
      k: 'key1',
      body: { test: true },
    });
    assert.deepEqual(answer, { status: 200, contentType: 'text/plain; charset=utf-8', body: 'OK' });
    assert.deepEqual(seen, [
      {
        remote: '127.0.0.2',
        method: 'POST',
        url: '/api/webhook/flood?k=key1',
        type: 'application/json',
        body: '{"test":true}',
      },
    ]);
    assert.equal(sensor.sent[0]?.target, '/api/webhook/flood?k=<redacted>');
    await assert.rejects(
      sensor.send({ to: '10.213.0.1', kind: 'flood' }),
      /outside the test subnet/,
    );
    assert.equal(seen.length, 1);
  } finally {
    listener.close();
  }
});
