// A build that cannot reach the local network: keyed calls go through the relay alone, the
// set-up road refuses, and the LAN probes report nothing without sending anything.
import { describe, expect, it, vi } from 'vitest';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import type { RoutedResponse } from '../bridge/types';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getHubIdentity, getHubStatus, localHubPresence, probeHubAt } from './hubClient';

vi.mock('../bridge/buildTarget', () => ({
  isNativeBuild: () => false,
  canReachLocalNetwork: () => false,
}));

setupProfile();

function recorder() {
  const urls: string[] = [];
  const fetchFn = async (url: string): Promise<RoutedResponse> => {
    urls.push(url);
    const body = '{"hubId":"hub_1"}';
    return {
      ok: true,
      status: 200,
      text: async () => body,
      json: async <T>() => JSON.parse(body) as T,
      getHeader: () => null,
    };
  };
  return { urls, fetchFn };
}

describe('outside the desktop program', () => {
  it('a keyed call goes to the relay without asking for a key', async () => {
    const { urls, fetchFn } = recorder();
    setItem('lt_hub_key_v_1', 'k');
    expect(await getHubStatus({ vid: 'v_1', getIdToken: () => 't', fetchFn })).toEqual({
      hubId: 'hub_1',
    });
    expect(urls).toEqual([`${DEFAULT_WORKER_URL}/api/hub/relay`]);
  });

  it('set-up refuses and the probes send nothing', async () => {
    const { urls, fetchFn } = recorder();
    const options = { vid: 'v_1', getIdToken: () => 't', fetchFn };
    await expect(getHubIdentity(null, options)).rejects.toThrow(
      'Setting a hub up needs the desktop or mobile app, which can reach the hub on your network.',
    );
    expect(await localHubPresence(options)).toEqual({ present: false, registered: false });
    expect(await probeHubAt('10.0.0.7', 8722, options)).toEqual({ reachable: false });
    expect(urls).toEqual([]);
  });
});
