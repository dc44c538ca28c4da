// The router drivers from the page of the real program, against the router stand-ins on the lan
// side: GL.iNet on plain http through lan_http_request at port 80 and https at port 443 through
// the HTTP plug-in (the program trusts the run's CA); Peplink on https at 443 and 8443,
// Cradlepoint on https at 443; and ports whose certificate no one trusts. A second GL.iNet at
// port 8080 takes the management operations (clients, port forwards, the admin password).
import { args, equal, ok, present, rejection, same, test } from '../../harness';
import {
  clearGlinetSession,
  glinetRpc,
  login,
  probe,
  readGps,
  type GlinetSession,
} from '../../../src/router/glinet';
import { getRouterDriver, type RouterClient } from '../../../src/router/routerDrivers';
import { RouterError } from '../../../src/router/routerTypes';

interface Args {
  host: string;
  untrustedPort: number;
  managePort: number;
  peplink: { host: string; ports: number[]; untrustedPort: number };
  cradlepoint: { host: string; port: number };
}

const given = args<Args>();
const PASSWORD = 'Pair-Run Anchorage 9';
const TLS_FAILURE = 'plugin:http|fetch_send: SSL certificate problem';

for (const [road, port] of [
  ['http at port 80 through lan_http_request', 80],
  ['https at port 443 through the HTTP plug-in', 443],
] as const) {
  test(`${road}: login, probe and readGps`, async () => {
    const session = await login({ netHost: given.host, netPort: port }, { password: PASSWORD });
    equal(session.base, port === 443 ? `https://${given.host}` : `http://${given.host}`, 'base');
    same(
      await probe(session),
      { model: 'GL-X3000', firmware: '4.5.16', mac: '94:83:c4:12:34:56' },
      'identity',
    );
    same(await readGps(session), { lat: 47.60621, lon: -122.33207, acc: 6 }, 'fix');
    clearGlinetSession(session.base);
  });
}

test("a certificate no one trusts: the plug-in's text, unchanged", async () => {
  const e = await rejection(
    glinetRpc(`https://${given.host}:${given.untrustedPort}`, 'challenge', { username: 'root' }),
  );
  ok(e instanceof RouterError, `a RouterError: ${String(e)}`);
  const message = (e as Error).message;
  ok(message.startsWith(TLS_FAILURE), `rejection: ${message}`);
});

const peplink = getRouterDriver('peplink');
const cradlepoint = getRouterDriver('cradlepoint');

for (const port of given.peplink.ports) {
  test(`Peplink on https at port ${port}: login and probe through the HTTP plug-in`, async () => {
    const session = (await peplink?.login(
      { netVendor: 'peplink', netHost: given.peplink.host, netPort: port },
      { password: 'Pair-Run Pepwave 8' },
    )) as { base: string; cookie: string };
    equal(
      session.base,
      port === 443 ? `https://${given.peplink.host}` : `https://${given.peplink.host}:${port}`,
      'base',
    );
    ok(/^bauth=\S+$/.test(session.cookie), 'a session cookie');
    same(
      await peplink?.probe(session),
      { model: 'MAX BR1 Pro 5G', firmware: '8.4.1 build 5532', mac: '00:1A:DD:C4:5E:10' },
      'identity',
    );
  });
}

test('Cradlepoint on https at port 443: login and readModem through the HTTP plug-in', async () => {
  const session = await cradlepoint?.login(
    { netVendor: 'cradlepoint', netHost: given.cradlepoint.host, netPort: given.cradlepoint.port },
    { password: 'Pair-Run pässword 9' },
  );
  same(
    await cradlepoint?.readModem(session),
    {
      sim: 'ok',
      carrier: 'Harbour Mobile',
      mode: 'LTE',
      rssi: -71,
      rsrp: -99,
      rsrq: -12,
      sinr: 9.4,
      connected: true,
      ip: '100.81.3.22',
      txBytes: 5120332,
      rxBytes: 88412003,
    },
    'modem',
  );
});

test("Peplink behind a certificate no one trusts: the plug-in's text, unchanged", async () => {
  const e = await rejection(
    peplink?.login(
      { netVendor: 'peplink', netHost: given.peplink.host, netPort: given.peplink.untrustedPort },
      { password: 'Pair-Run Pepwave 8' },
    ) ?? Promise.resolve(),
  );
  ok(e instanceof RouterError, `a RouterError: ${String(e)}`);
  const message = (e as Error).message;
  ok(message.startsWith(TLS_FAILURE), `rejection: ${message}`);
});

const glinet = present(getRouterDriver('glinet'), 'the GL.iNet driver');
const MANAGE_PASSWORD = 'Pair-Run Mooring 4';
const NEW_MANAGE_PASSWORD = 'Pair-Run Spring Line 5';
const manage = () =>
  glinet.login(
    { netVendor: 'glinet', netHost: given.host, netPort: given.managePort },
    { password: MANAGE_PASSWORD },
  ) as Promise<GlinetSession>;

test('GL.iNet management: readClients, blockClient, then readClients shows it blocked', async () => {
  const session = await manage();
  const before = present(await glinet.readClients?.(session), 'clients');
  const target = present(
    before.find((c) => c.online && !c.blocked),
    'an online client that is not blocked',
  );
  equal(target.mac, target.mac.toLowerCase(), 'a lower-case MAC');
  await glinet.blockClient?.(session, target.mac.toUpperCase(), true);
  const after = present(await glinet.readClients?.(session), 'clients again');
  const blocked = (list: RouterClient[]) =>
    list
      .filter((c) => c.blocked)
      .map((c) => c.mac)
      .sort();
  same(blocked(after), [...blocked(before), target.mac].sort(), 'the blocked MACs');
});

test('GL.iNet management: a port forward added, read and removed', async () => {
  const session = await manage();
  const before = present(await glinet.readPortForwards?.(session), 'port forwards');
  await glinet.addPortForward?.(session, { srcPort: '8443', destIp: '192.168.8.44', name: 'Helm' });
  const added = present(await glinet.readPortForwards?.(session), 'port forwards after the add');
  equal(added.length, before.length + 1, 'rules after the add');
  const rule = present(
    added.find((f) => f.name === 'Helm'),
    'the new rule',
  );
  same(
    { ...rule, id: typeof rule.id },
    {
      id: 'string',
      name: 'Helm',
      srcPort: '8443',
      destIp: '192.168.8.44',
      destPort: '8443',
      enabled: true,
    },
    'the new rule',
  );
  await glinet.removePortForward?.(session, present(rule.id, 'its id'));
  same(await glinet.readPortForwards?.(session), before, 'port forwards after the remove');
});

test('GL.iNet management: setAdminPassword, then readClients signs in with the new password', async () => {
  const session = await manage();
  await glinet.setAdminPassword?.(session, MANAGE_PASSWORD, NEW_MANAGE_PASSWORD);
  const e = await rejection(manage(), 'a sign-in with the old password');
  ok(e instanceof RouterError && /sign-in failed/.test(e.message), `refused: ${String(e)}`);
  const clients = await glinet.readClients?.({ ...session, password: NEW_MANAGE_PASSWORD });
  ok((clients?.length ?? 0) > 0, 'clients read with the new password');
});
