// The confirmed alternative address, live from `verifiedContacts/{uid}` under the rules.
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { useVerifiedAltEmail } from './contact';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

describe('useVerifiedAltEmail', () => {
  it('follows what the cloud confirmed; "" while there is none', async () => {
    const user = await signInNewUser();
    const { result } = renderHook(() => useVerifiedAltEmail(user.uid));
    await settle();
    expect(result.current).toBe('');
    await act(() => testbed.seedDoc(`verifiedContacts/${user.uid}`, { altEmail: 'Real@X.test' }));
    await until(() => result.current === 'real@x.test', 'the confirmed address');
    await act(() => testbed.seedDoc(`verifiedContacts/${user.uid}`, { other: 1 }));
    await until(() => result.current === '', 'the address gone');
  });

  it('is "" when the document cannot be read', async () => {
    const other = await testbed.createUser();
    await testbed.seedDoc(`verifiedContacts/${other.uid}`, { altEmail: 'theirs@x.test' });
    const user = await signInNewUser();
    await testbed.seedDoc(`verifiedContacts/${user.uid}`, { altEmail: 'mine@x.test' });
    const { result } = renderHook(() => [
      useVerifiedAltEmail(user.uid),
      useVerifiedAltEmail(other.uid),
    ]);
    // Once the readable one has answered, the other has had its answer too.
    await until(() => result.current[0] === 'mine@x.test', 'the own address');
    await settle();
    expect(result.current[1]).toBe('');
  });
});
