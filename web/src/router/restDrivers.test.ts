// The two REST drivers' base addresses, and what reaches a caller when the HTTP plug-in
// refuses a router's certificate.
import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { cradlepointBaseUrl } from './cradlepoint';
import { peplinkBaseUrl } from './peplink';
import { getRouterDriver } from './routerDrivers';
import { NO_ADDRESS_TEXT } from './routerHttp';

describe('base addresses', () => {
  it.each<[string, number | string | null | undefined, string, string]>([
    ['10.0.0.1', undefined, 'https://10.0.0.1', 'http://10.0.0.1'],
    ['10.0.0.1', null, 'https://10.0.0.1', 'http://10.0.0.1'],
    [' 10.0.0.1 ', 80, 'http://10.0.0.1', 'http://10.0.0.1'],
    ['10.0.0.1', 443, 'https://10.0.0.1', 'https://10.0.0.1'],
    ['10.0.0.1', '443', 'https://10.0.0.1', 'https://10.0.0.1'],
    ['10.0.0.1', 8443, 'https://10.0.0.1:8443', 'http://10.0.0.1:8443'],
    ['10.0.0.1', 8080, 'https://10.0.0.1:8080', 'http://10.0.0.1:8080'],
    ['10.0.0.1', '', 'https://10.0.0.1', 'http://10.0.0.1'],
  ])('(%j, %j): peplink %s, cradlepoint %s', (host, port, peplink, cradlepoint) => {
    expect(peplinkBaseUrl(host, port)).toBe(peplink);
    expect(cradlepointBaseUrl(host, port)).toBe(cradlepoint);
  });

  it.each([' ', '', undefined, null])('%j: no address', (host) => {
    expect(() => peplinkBaseUrl(host, 443)).toThrow(NO_ADDRESS_TEXT);
    expect(() => cradlepointBaseUrl(host)).toThrow(NO_ADDRESS_TEXT);
  });
});

describe('a certificate the plug-in refuses', () => {
  const shell = setupFakeShell();
  const REFUSED = 'plugin:http|fetch_send: SSL certificate problem: self-signed certificate';

  it.each(['peplink', 'cradlepoint'] as const)(
    "%s on 443: the plug-in's text, unchanged, and nothing goes over plain http",
    async (vendor) => {
      shell.http.route(() => true, failWith(REFUSED));
      const e = await getRouterDriver(vendor)
        ?.login({ netVendor: vendor, netHost: '192.168.50.1', netPort: 443 }, { password: 'pw' })
        .catch((x: unknown) => x);
      expect((e as Error).message).toBe(REFUSED);
      expect(shell.callsOf('lan_http_request')).toEqual([]);
      expect(shell.callsOf('plugin:http|fetch')[0]?.url).toMatch(
        /^https:\/\/192\.168\.50\.1\/api\//,
      );
    },
  );
});
