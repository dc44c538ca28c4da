// The crew tab of the Settings page against the stand-ins: inviting, withdrawing, handing the
// vehicle over and revoking, each as a user clicks it, checked in the documents and on screen.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeAll, describe, expect, it } from 'vitest';
import {
  apiCalls,
  setupCloudStandIn,
  testbed,
  waitForRequests,
} from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser, untilAsync } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle } from '../core/VehicleManager';
import { CrewSharingSection } from './CrewSharingPanel';
import { SettingsPage } from './SettingsPage';
import { fillSettingsSlots } from './slots';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();
beforeAll(() => fillSettingsSlots({ CrewSharingPanel: CrewSharingSection }));

type User = testbed.TestUser;

/** The signed-in owner's local vehicle, shared with `crew` in its document. */
async function ownBoat(owner: User, crew: [User, string][]): Promise<string> {
  const vid = createLocalVehicle('Sea Breeze', 'boat');
  await testbed.seedDoc(`vehicles/${vid}`, {
    lt_vessel_name: 'Sea Breeze',
    allowedUsers: [owner.uid, ...crew.map(([u]) => u.uid)],
    members: {
      [owner.uid]: { role: 'coowner', email: owner.email },
      ...Object.fromEntries(crew.map(([u, role]) => [u.uid, { role, email: u.email }])),
    },
    owner: owner.uid,
  });
  render(<SettingsPage user={{ uid: owner.uid, email: owner.email }} tab="crew" />);
  return vid;
}

/** The row of "People With Access" that mentions `text`, once it shows. */
async function row(text: string): Promise<HTMLElement> {
  let found: HTMLElement | undefined;
  await untilAsync(async () => {
    found = screen.queryAllByRole('listitem').find((li) => li.textContent?.includes(text));
    return found !== undefined;
  }, `the row of ${text}`);
  return found as HTMLElement;
}

const hasRow = (text: string) =>
  screen.queryAllByRole('listitem').some((li) => li.textContent?.includes(text));

describe('the crew tab', () => {
  it('invites crew, shows the invite as pending, and withdraws it', async () => {
    const owner = await signInNewUser({ verified: true });
    const vid = await ownBoat(owner, []);
    await screen.findByRole('heading', { name: 'People With Access — Sea Breeze' });
    fireEvent.change(screen.getByLabelText('Crew Member’s Email'), {
      target: { value: 'Mate@X.test' },
    });
    fireEvent.change(screen.getByLabelText('Privilege Level'), { target: { value: 'control' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create Invite' }));
    await screen.findByText('Invite created — share the message below with your friend.');
    expect(screen.getByRole('textbox', { name: 'Invitation message' })).toHaveValue(
      'You\'ve been invited to "Sea Breeze" on Berthlark as "Monitor & Control". To accept: 1) Install Berthlark, 2) Sign in with mate@x.test, 3) open Settings → Sharing and accept the pending invitation.',
    );
    const pending = await row('mate@x.test — Monitor & Control (pending)');
    const log = await waitForRequests((l) => apiCalls(l, '/api/sharing/notify').length > 0);
    const id = (apiCalls(log, '/api/sharing/notify')[0]?.body as { inviteId: string }).inviteId;
    expect(await testbed.readDoc(`invites/${id}`)).toMatchObject({
      vehicleId: vid,
      status: 'pending',
    });

    fireEvent.click(within(pending).getByRole('button', { name: 'Cancel' }));
    await untilAsync(
      async () => (await testbed.readDoc(`invites/${id}`))?.status === 'declined',
      'the withdrawn invite',
    );
    await untilAsync(async () => !hasRow('(pending)'), 'the pending row gone');
  });

  it('hands the vehicle over after asking, then revokes another member; the owner stays', async () => {
    const owner = await signInNewUser({ verified: true });
    const mate = await testbed.createUser({ verified: true });
    const deck = await testbed.createUser({ verified: true });
    const vid = await ownBoat(owner, [
      [mate, 'monitor'],
      [deck, 'control'],
    ]);
    const mateRow = await row(mate.email);
    fireEvent.click(within(mateRow).getByRole('button', { name: 'Make owner' }));
    const dialog = within(await screen.findByRole('dialog', { name: 'Make owner' }));
    dialog.getByText(
      `Transfer ownership of "Sea Breeze" to ${mate.email}? They become the owner (Full Admin); you stay an admin until removed.`,
    );
    fireEvent.click(dialog.getByRole('button', { name: 'Transfer ownership' }));
    await screen.findByText(`Ownership transferred to ${mate.email}.`);
    const doc = await testbed.readDoc(`vehicles/${vid}`);
    expect(doc?.owner).toBe(mate.uid);
    expect(doc?.members).toEqual({
      [owner.uid]: { role: 'coowner', email: owner.email },
      [mate.uid]: { role: 'admin', email: mate.email },
      [deck.uid]: { role: 'control', email: deck.email },
    });

    // The live document: the new owner is crowned and has no "Revoke"; nobody is "Make owner".
    await untilAsync(
      async () => (await row(mate.email)).textContent?.includes('— Owner') === true,
      'the new owner',
    );
    expect(within(await row(mate.email)).queryByRole('button')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Make owner' })).toBeNull();

    fireEvent.click(within(await row(deck.email)).getByRole('button', { name: 'Revoke' }));
    await untilAsync(
      async () => screen.queryByText(deck.email, { exact: false }) === null,
      'the revoked row gone',
    );
    await untilAsync(async () => {
      const after = await testbed.readDoc(`vehicles/${vid}`);
      return (
        JSON.stringify(after?.allowedUsers) === JSON.stringify([owner.uid, mate.uid]) &&
        !Object.hasOwn((after?.members ?? {}) as object, deck.uid)
      );
    }, 'the revoked member gone from the document');
    expect(screen.queryByRole('status')).toHaveTextContent(
      `Ownership transferred to ${mate.email}.`,
    );
  });
});
