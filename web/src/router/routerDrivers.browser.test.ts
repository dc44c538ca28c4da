// A browser build cannot reach a router: the REST drivers' sign-in fails with the browser
// text and nothing is sent.
import { describe, expect, it, vi } from 'vitest';
import { LOCAL_NETWORK_BROWSER_TEXT } from '../bridge/buildTarget';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import { getRouterDriver } from './routerDrivers';
import { RouterError } from './routerTypes';

vi.mock('../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const shell = setupFakeShell();

describe('the browser target', () => {
  it.each([
    ['peplink', 443],
    ['cradlepoint', 80],
  ] as const)('%s login', async (vendor, port) => {
    const page = stubPageFetch();
    const driver = getRouterDriver(vendor);
    const e = await driver
      ?.login({ netVendor: vendor, netHost: '192.168.50.1', netPort: port }, { password: 'pw' })
      .catch((x: unknown) => x);
    expect(e).toBeInstanceOf(RouterError);
    expect((e as Error).message).toBe(LOCAL_NETWORK_BROWSER_TEXT);
    expect(shell.calls).toEqual([]);
    expect(page).not.toHaveBeenCalled();
  });
});
