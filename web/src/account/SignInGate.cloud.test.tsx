// Which screen the interim root shows for each sign-in state, against the Auth emulator.
import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ownerUpdate } from '../../../testbed/lib/authEmulator';
import { setupCloudStandIn } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { emitWindowEvent } from '../core/windowEvents';
import { reloadCurrentUser } from './auth';
import { markFederatedPending, markUnconfirmedSignup } from './federated';
import { SignInGate } from './SignInGate';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

afterEach(() => {
  window.history.replaceState(null, '', '/');
});

function renderGate() {
  render(
    <SignInGate>
      <p>the app</p>
    </SignInGate>,
  );
}

describe('SignInGate', () => {
  it('an e-mail action link opens its page, whoever is signed in', async () => {
    window.history.replaceState(null, '', '/?mode=verifyEmail&oobCode=bogus');
    renderGate();
    expect(screen.getByRole('heading', { name: 'Berthlark' })).toBeVisible();
    expect(await screen.findByRole('alert')).toHaveTextContent('This link is no longer valid');
    expect(screen.queryByText('the app')).toBeNull();
  });

  it('a reset link without a code opens the app', async () => {
    const user = await signInNewUser();
    await ownerUpdate(user.uid, { emailVerified: true });
    await reloadCurrentUser();
    window.history.replaceState(null, '', '/?mode=resetPassword');
    renderGate();
    expect(await screen.findByText('the app')).toBeVisible();
  });

  it('nobody signed in: the sign-in form and the demo button', async () => {
    renderGate();
    expect(await screen.findByRole('heading', { name: 'Berthlark Login' })).toBeVisible();
    expect(screen.getByRole('button', { name: '🎬 Try the live demo — no sign-up' })).toBeVisible();
  });

  it('an unconfirmed e-mail account: only the confirmation page', async () => {
    await signInNewUser();
    renderGate();
    expect(await screen.findByRole('heading', { name: 'Confirm your email' })).toBeVisible();
    expect(screen.queryByText('the app')).toBeNull();
  });

  it('a federated sign-in not finished holds the user at the sign-in screen until resolved', async () => {
    const user = await signInNewUser();
    await ownerUpdate(user.uid, { emailVerified: true });
    await reloadCurrentUser();
    markFederatedPending();
    markUnconfirmedSignup(user.uid);
    renderGate();
    expect(await screen.findByRole('heading', { name: 'Berthlark Login' })).toBeVisible();
    expect(screen.queryByRole('button', { name: '🎬 Try the live demo — no sign-up' })).toBeNull();
    // The form's card for the unconfirmed account; resolving lets the user in.
    expect(await screen.findByRole('region', { name: 'Create a new account?' })).toBeVisible();
    sessionStorage.clear();
    localStorage.removeItem('lt_unconfirmed_signup');
    act(() => emitWindowEvent('federated_signin_resolved'));
    expect(await screen.findByText('the app')).toBeVisible();
  });
});
