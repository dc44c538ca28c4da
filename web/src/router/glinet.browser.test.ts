// A browser build cannot reach a router: every operation fails with the browser text and
// nothing is sent.
import { describe, expect, it, vi } from 'vitest';
import { LOCAL_NETWORK_BROWSER_TEXT } from '../bridge/buildTarget';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import { check_initialized, login, probe, readModemGps } from './glinet';

vi.mock('../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const shell = setupFakeShell();

describe('the browser target', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['login', () => login({ netHost: '192.168.8.1' }, { password: 'pw' })],
    ['probe', () => probe({ base: 'http://192.168.8.1', password: 'pw' })],
    ['readModemGps', () => readModemGps({ gpsHost: '192.168.8.1' }, { password: 'pw' })],
    ['check_initialized', () => check_initialized('192.168.8.1')],
  ])('%s', async (_name, run) => {
    const page = stubPageFetch();
    await expect(run()).rejects.toThrow(LOCAL_NETWORK_BROWSER_TEXT);
    expect(shell.calls).toEqual([]);
    expect(page).not.toHaveBeenCalled();
  });
});
