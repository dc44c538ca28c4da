// A browser build cannot reach the LAN: the client refuses with the build's text and asks the
// shell for nothing, even where one would answer.
import { describe, expect, it, vi } from 'vitest';
import { LOCAL_NETWORK_BROWSER_TEXT } from '../bridge/buildTarget';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { setShellyPassword, setShellySwitch } from './shellyOps';
import { shellyLanCall, shellyRpc } from './shellyRpc';

vi.mock('../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const shell = setupFakeShell();

describe('in a browser build', () => {
  it('every LAN road refuses with the build-target text and sends nothing', async () => {
    shell.answer('lan_http_request', { status: 200, body: '{"result":1}', headers: {} });
    const calls = [
      shellyRpc('10.213.0.7', 'Shelly.GetDeviceInfo'),
      shellyLanCall('10.213.0.7', 'pw')('Shelly.GetStatus'),
      setShellyPassword('10.213.0.7', 'realm', 'new', 'old'),
      setShellySwitch('10.213.0.7', 0, true, 'pw'),
    ];
    for (const outcome of await Promise.allSettled(calls)) {
      expect(outcome).toMatchObject({
        status: 'rejected',
        reason: new Error(LOCAL_NETWORK_BROWSER_TEXT),
      });
    }
    expect(shell.calls.map((c) => c.cmd)).not.toContain('lan_http_request');
  });
});
