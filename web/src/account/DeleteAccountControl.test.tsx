// The deletion control without the cloud: the opening's refusal and checkbox, the confirmation's
// gate, the running state and each outcome, over recorded actions.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { planAccountDeletion, type DeletionActions, type DeletionPlan } from './accountDeletion';
import { DeleteAccountControl, SEVERAL_VEHICLES_TEXT } from './DeleteAccountControl';

const user = vi.hoisted(() => ({
  uid: 'me',
  providerData: [{ providerId: 'password' }] as { providerId: string }[],
}));
vi.mock('../core/auth', async (original) => ({
  ...(await original<typeof import('../core/auth')>()),
  currentUser: () => user,
}));

setupFakeShell();

beforeEach(() => {
  user.providerData = [{ providerId: 'password' }];
});

const ONE = planAccountDeletion(
  [
    { id: 'v_otter', allowedUsers: ['me'], lt_vessel_name: 'Sea Otter' },
    { id: 'v_theirs', allowedUsers: ['me', 'x'], owner: 'x' },
  ],
  'me',
);
const TWO = planAccountDeletion(
  [
    { id: 'v_a', allowedUsers: ['me'] },
    { id: 'v_b', allowedUsers: ['me', 'x'], owner: 'me' },
  ],
  'me',
);
const NONE = planAccountDeletion([{ id: 'v_theirs', allowedUsers: ['me', 'x'], owner: 'x' }], 'me');

function actions(fail: Partial<Record<keyof DeletionActions, Error>> = {}) {
  const called: string[] = [];
  const gate = { release: () => {} };
  const held = new Promise<void>((r) => (gate.release = r));
  const step =
    (name: keyof DeletionActions, hold = false) =>
    async () => {
      called.push(name);
      if (hold) await held;
      const f = fail[name];
      if (f) throw f;
      return [];
    };
  const table = {
    eraseLocationShares: step('eraseLocationShares', true),
    purgeVehicleData: step('purgeVehicleData'),
    deleteVehicle: step('deleteVehicle'),
    leaveVehicle: step('leaveVehicle'),
    eraseMessaging: step('eraseMessaging'),
    deleteUserDoc: step('deleteUserDoc'),
    revokeAppleToken: step('revokeAppleToken'),
    deleteAuthUser: step('deleteAuthUser'),
    signOut: step('signOut'),
    clearLocal: step('clearLocal'),
  } as unknown as DeletionActions;
  return { table, called, release: () => gate.release() };
}

async function openWith(
  loadPlan: () => Promise<DeletionPlan>,
  table: DeletionActions,
  reload = vi.fn(),
) {
  render(
    <DeleteAccountControl intro="Intro." actions={table} loadPlan={loadPlan} reload={reload} />,
  );
  fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
  await waitFor(() => expect(loadPlan).toHaveBeenCalled());
  return reload;
}

const field = () => screen.getByPlaceholderText('DELETE');
const deleteButton = () => screen.getByRole('button', { name: /Permanently delete|Deleting…/ });
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });

describe('DeleteAccountControl', () => {
  it('refuses two owned vehicles with nothing but "Close"', async () => {
    const a = actions();
    await openWith(
      vi.fn(async () => TWO),
      a.table,
    );
    await screen.findByText(SEVERAL_VEHICLES_TEXT);
    expect(screen.queryByPlaceholderText('DELETE')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    screen.getByRole('button', { name: 'Delete account' });
    expect(a.called).toEqual([]);
  });

  it('asks for the checkbox and the exact word, runs, and reloads', async () => {
    const a = actions();
    const reload = await openWith(
      vi.fn(async () => ONE),
      a.table,
    );
    const box = await screen.findByLabelText(
      'I understand that my vehicle Sea Otter will also be permanently deleted.',
    );
    screen.getByText('cannot be undone.');
    type('delete');
    expect(deleteButton()).toBeDisabled();
    type('DELETE');
    expect(deleteButton()).toBeDisabled();
    fireEvent.click(box);
    expect(deleteButton()).toBeEnabled();
    fireEvent.click(deleteButton());
    await screen.findByRole('button', { name: 'Deleting…' });
    expect(deleteButton()).toBeDisabled();
    a.release();
    await waitFor(() => expect(reload).toHaveBeenCalled());
    expect(a.called).toContain('deleteAuthUser');
  });

  it('"Cancel" closes and clears the field', async () => {
    await openWith(
      vi.fn(async () => NONE),
      actions().table,
    );
    type('DELETE');
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete account' }));
    await waitFor(() => expect(field()).toHaveValue(''));
  });

  it('shows the kept-account message when a data step fails', async () => {
    const a = actions({ eraseMessaging: new Error('Failed (500)') });
    const reload = await openWith(
      vi.fn(async () => NONE),
      a.table,
    );
    type('DELETE');
    fireEvent.click(deleteButton());
    a.release();
    await screen.findByText(
      "Couldn't fully delete your data, so your account was NOT removed — you're still signed in. Please retry. (messaging: Failed (500))",
    );
    expect(reload).not.toHaveBeenCalled();
    expect(deleteButton()).toHaveTextContent('Permanently delete');
  });

  it('asks for a new sign-in when only the sign-in account could not go', async () => {
    const a = actions({ deleteAuthUser: new Error('requires-recent-login') });
    await openWith(
      vi.fn(async () => NONE),
      a.table,
    );
    type('DELETE');
    fireEvent.click(deleteButton());
    a.release();
    await screen.findByText(
      'Your data was deleted, but finishing account removal needs a recent sign-in. Please sign in again and retry. (auth: requires-recent-login)',
    );
  });

  it('deletes an Apple account on the desktop and says how to disconnect Apple', async () => {
    user.providerData = [{ providerId: 'apple.com' }];
    const a = actions();
    const reload = await openWith(
      vi.fn(async () => NONE),
      a.table,
    );
    screen.getByText(/Apple will ask you to sign in once more\./);
    type('DELETE');
    fireEvent.click(deleteButton());
    a.release();
    await screen.findByText(
      /^Your account was deleted\. We could not disconnect Apple automatically \(this app cannot open Apple sign-in on desktop\) — remove "Berthlark" yourself at https:\/\/\S+ under Sign in with Apple\.$/,
    );
    expect(reload).not.toHaveBeenCalled();
    expect(a.called).toContain('deleteAuthUser');
  });

  describe('when the opening could not build the plan', () => {
    it.each([
      ['one vehicle to delete: the checkbox, nothing deleted', ONE],
      ['two owned vehicles: the refusal, nothing deleted', TWO],
    ])('%s', async (_name, plan) => {
      const a = actions();
      const loadPlan = vi
        .fn<() => Promise<DeletionPlan>>()
        .mockRejectedValueOnce(new Error('offline'))
        .mockResolvedValue(plan);
      await openWith(loadPlan, a.table);
      type('DELETE');
      fireEvent.click(deleteButton());
      await waitFor(() => expect(loadPlan).toHaveBeenCalledTimes(2));
      if (plan === TWO) await screen.findByText(SEVERAL_VEHICLES_TEXT);
      else await screen.findByLabelText(/I understand that my vehicle Sea Otter/);
      expect(a.called).toEqual([]);
    });

    it('with nothing owned, runs at once', async () => {
      const a = actions();
      const loadPlan = vi
        .fn<() => Promise<DeletionPlan>>()
        .mockRejectedValueOnce(new Error('offline'))
        .mockResolvedValue(NONE);
      const reload = await openWith(loadPlan, a.table);
      type('DELETE');
      fireEvent.click(deleteButton());
      a.release();
      await waitFor(() => expect(reload).toHaveBeenCalled());
      expect(a.called).toContain('leaveVehicle');
    });

    it('a failing second query shows "Deletion failed"', async () => {
      const a = actions();
      const loadPlan = vi.fn(async () => {
        throw new Error('permission-denied');
      });
      await openWith(loadPlan, a.table);
      type('DELETE');
      fireEvent.click(deleteButton());
      await screen.findByText('Deletion failed: permission-denied');
      expect(a.called).toEqual([]);
    });
  });
});
