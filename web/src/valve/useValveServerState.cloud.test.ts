// The server-observed valve document through the real document module, against the Firestore
// emulator under the checked-in rules; the documents are written past the rules, as the cloud
// writes them from device reports.
import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  ownerMerge,
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { useValveServerState } from './useValveServerState';
import { valveStateDocId } from './valveState';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_state0001';
const docOf = (deviceId: string) => `vehicles/${VID}/sensorState/${valveStateDocId(deviceId)}`;

async function vehicleOf(...uids: string[]): Promise<void> {
  await testbed.seedDoc(`vehicles/${VID}`, { owner: uids[0], allowedUsers: uids });
  setItem('lt_active_vehicle_id', VID);
}

describe('useValveServerState', () => {
  it('is null, then the seeded state, follows a write, and carries nothing to a new device', async () => {
    const user = await signInNewUser();
    await vehicleOf(user.uid);
    await testbed.seedDoc(docOf('D1'), {
      event: 'open',
      at: 1000,
      watering: '1',
      flow: '3.5',
      cycleLitres: 4,
      battery: 80,
    });
    // The id's slash and hash become underscores in the document id.
    await testbed.seedDoc(`vehicles/${VID}/sensorState/linktap_D_2_x`, {
      event: 'closed',
      at: 3000,
    });

    const { result, rerender } = renderHook(({ id }) => useValveServerState(id), {
      initialProps: { id: 'D1' },
    });
    expect(result.current).toBeNull();
    await until(() => result.current !== null, 'the first snapshot');
    expect(result.current).toEqual({
      event: 'open',
      at: 1000,
      isWatering: true,
      flow: 3.5,
      cycleLitres: 4,
      battery: 80,
    });

    // A whole new document: the cycle volume is cleared, flow and battery are kept.
    await testbed.seedDoc(docOf('D1'), { event: 'closed', at: 2000, watering: '0' });
    await until(() => result.current?.at === 2000, 'the write');
    expect(result.current).toEqual({
      event: 'closed',
      at: 2000,
      isWatering: false,
      flow: 3.5,
      battery: 80,
    });

    rerender({ id: 'D/2#x' });
    expect(result.current).toBeNull();
    await until(() => result.current !== null, "the other valve's snapshot");
    expect(result.current).toEqual({ event: 'closed', at: 3000 });
  });

  it('stays null for a non-member without surfacing the refusal, and reads once a member', async () => {
    const owner = await testbed.createUser();
    await vehicleOf(owner.uid);
    await testbed.seedDoc(docOf('D1'), { event: 'open', at: 1000, watering: '1' });
    const outsider = await signInNewUser();

    const refused = renderHook(() => useValveServerState('D1'));
    await settle(1500);
    expect(refused.result.current).toBeNull();
    refused.unmount();

    await ownerMerge(`vehicles/${VID}`, { allowedUsers: [owner.uid, outsider.uid] });
    const { result } = renderHook(() => useValveServerState('D1'));
    await until(() => result.current !== null, 'the snapshot as a member');
    expect(result.current).toMatchObject({ event: 'open', at: 1000, isWatering: true });
  });
});
