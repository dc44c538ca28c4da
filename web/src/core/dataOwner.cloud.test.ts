import { readFile } from 'node:fs/promises';
import { afterEach, describe, expect, it } from 'vitest';
import { currentUser, type User } from './auth';
import { syncUserProfile } from './dataOwner';
import { setupCloudStandIn, testbed } from './testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser } from './testing/firebaseSession';
import { setupProfile } from './testing/profileFixture';
import { onWindowEvent } from './windowEvents';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

let stops: (() => void)[] = [];
afterEach(async () => {
  for (const stop of stops) stop();
  stops = [];
  await testbed.reloadRules();
});

function bannerMessages(): string[] {
  const seen: string[] = [];
  stops.push(onWindowEvent('cloud_sync_error', (m) => seen.push(m)));
  return seen;
}

function signedInUser(): User {
  const user = currentUser();
  if (!user) throw new Error('not signed in');
  return user;
}

describe('syncUserProfile', () => {
  it('writes the profile at the first sign-in and keeps createdAt at the next', async () => {
    const account = await signInNewUser({ email: `Skipper.${Date.now()}@Berthlark.TEST` });
    const messages = bannerMessages();
    const before = Date.now();
    await syncUserProfile(signedInUser());
    const first = await testbed.readDoc(`users/${account.uid}`);
    expect(first).toEqual({
      email: account.email.toLowerCase(),
      displayName: '',
      lastLoginAt: expect.any(Number),
      createdAt: first?.lastLoginAt,
    });
    expect(first?.lastLoginAt).toBeGreaterThanOrEqual(before);

    // Fields other features keep in the profile stay.
    await testbed.seedDoc(`users/${account.uid}`, { ...first, startupMode: 'default' });
    await new Promise((r) => setTimeout(r, 5));
    await syncUserProfile(signedInUser());
    const second = await testbed.readDoc(`users/${account.uid}`);
    expect(second).toMatchObject({ createdAt: first?.createdAt, startupMode: 'default' });
    expect(second?.lastLoginAt).toBeGreaterThan(first?.lastLoginAt as number);
    expect(messages).toEqual([]);
  });

  it('announces a refused write on the banner instead of throwing', async () => {
    const rules = await readFile(testbed.RULES_FILE, 'utf8');
    const own = 'allow create, update: if signedIn() && me() == userId && contactOk();';
    expect(rules).toContain(own);
    await testbed.reloadRules(rules.replace(own, 'allow create, update: if false;'));
    const account = await signInNewUser();
    const messages = bannerMessages();
    await syncUserProfile(signedInUser());
    expect(messages).toEqual(['Account sync failed: Missing or insufficient permissions.']);
    expect(await testbed.readDoc(`users/${account.uid}`)).toBeNull();
  });
});
