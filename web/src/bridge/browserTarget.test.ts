// The paths a browser build takes, reached by building this file for the browser target.
import { describe, expect, it, vi } from 'vitest';
import {
  canReachLocalNetwork,
  getBuildTarget,
  isNativeBuild,
  LOCAL_NETWORK_BROWSER_TEXT,
} from './buildTarget';
import { unifiedFetch } from './linktapHttp';
import { setupFakeShell } from './testing/fakeShell';
import { stubPageFetch } from './testing/pageFetch';

vi.mock('./target', () => ({ BUILD_TARGET: 'browser' }));

const shell = setupFakeShell({ ipc: false, flag: false });

describe('the browser target', () => {
  it('cannot reach the local network', () => {
    expect(getBuildTarget()).toBe('browser');
    expect(isNativeBuild()).toBe(false);
    expect(canReachLocalNetwork()).toBe(false);
  });

  it.each([
    ['GET', { method: 'GET' }],
    ['POST', { method: 'POST', body: '{}' }],
  ])(
    'unifiedFetch of an http URL with %s rejects with the text and fetches nothing',
    async (_n, init) => {
      const page = stubPageFetch();
      const e = await unifiedFetch('http://192.168.1.50/api.shtml', init).catch(
        (err: unknown) => err,
      );
      expect(e).toBeInstanceOf(Error);
      expect((e as Error).message).toBe(LOCAL_NETWORK_BROWSER_TEXT);
      expect(page).not.toHaveBeenCalled();
      expect(shell.calls).toEqual([]);
    },
  );

  it('an https URL still goes to the page fetch', async () => {
    const page = stubPageFetch();
    await unifiedFetch('https://cloud.test/api');
    expect(page).toHaveBeenCalledTimes(1);
  });
});
