// A stop in a browser build, which has no road to the gateway on the local network.
import { describe, expect, it, vi } from 'vitest';
import { COMMAND_FALLBACK_BROWSER_TEXT } from '../../bridge/buildTarget';
import { stubPageFetch } from '../../bridge/testing/pageFetch';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { loggedSession } from '../testing/sessionConfig';

vi.mock('../../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const { shell } = setupProfile();

describe('a stop in a browser build', () => {
  it.each(['manual', 'limit'] as const)(
    'that no hub takes (%s) fails with the fallback text and reaches for no gateway',
    async (reason) => {
      shell.uninstall();
      const page = stubPageFetch();
      setItem('lt_active_vehicle_id', 'v_1');
      setItem(
        'lt_devices',
        JSON.stringify([{ id: 'hub_a1', type: 'network_device', hubRole: true }]),
      );
      const log: [string, string][] = [];
      const errors: string[] = [];
      // A gateway address that a browser cannot reach all the same.
      const session = loggedSession(log, errors, { gatewayIp: '127.0.0.2' });
      await session.stop(reason);
      expect(log).toEqual([
        [
          'warning',
          reason === 'limit'
            ? '⚠️ Valve turned off due to limit reached.'
            : '⚠️ Manual valve turn off initiated.',
        ],
        // Signed out, the relay is the only road a browser has, and it is closed.
        ['info', 'The hub did not answer — sending the command directly this time.'],
        ['danger', `API Stop command failed: ${COMMAND_FALLBACK_BROWSER_TEXT}`],
      ]);
      expect(errors).toEqual([COMMAND_FALLBACK_BROWSER_TEXT]);
      expect(page).not.toHaveBeenCalled();
      expect(session.getSnapshot().isCommandLoading).toBe(false);
      expect(session.expectedState).toBeNull();
    },
  );
});
