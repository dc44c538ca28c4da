// The LAN listener's key follows a secret fetched from the cloud at once, with no settings change
// in between: until it does, every sensor report the listener gets is refused.
import { describe, expect, it } from 'vitest';
import { setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { saveVehiclesMap, switchVehicle } from '../core/VehicleManager';
import { getWebhookSecret } from '../core/webhookSecret';
import { startListenerKeyUpkeep } from './useShellyLocalEvents';

const { shell } = setupProfile();
setupCloudStandIn();

const VID = 'v_lkeyaaaa1';
const settle = () => new Promise((r) => setTimeout(r, 0));

function handedOver(): string[] {
  return shell.calls
    .filter((c) => c.cmd === 'set_listener_key')
    .map((c) => (JSON.parse(c.args) as { key: string }).key);
}

describe('listener key upkeep', () => {
  it('hands a secret fetched after it started to the listener, and each one only once', async () => {
    shell.answer('set_listener_key', null);
    const user = await signIn();
    await testbed.seedDoc(`vehicles/${VID}`, { allowedUsers: [user.uid] });
    saveVehiclesMap({ [VID]: { id: VID, config: {} } });
    switchVehicle(VID);
    const stop = startListenerKeyUpkeep();
    try {
      await settle();
      expect(handedOver()).toEqual(['']);
      const secret = await getWebhookSecret();
      expect(secret).not.toBe('');
      await settle();
      // Compared as a flag: a failure must not print the secret.
      expect(handedOver().length).toBe(2);
      expect(handedOver()[1] === secret).toBe(true);
      await getWebhookSecret(); // the stored one: nothing new to hand over
      await settle();
      expect(handedOver().length).toBe(2);
    } finally {
      stop();
    }
  });
});
