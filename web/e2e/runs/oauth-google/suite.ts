// Google sign-in in the real program on the local deployment: the form takes port 14205
// through the OAuth plug-in and hands Google's address to the system opener (the run's
// recorder); the runner then posts the redirect to the listener as the loopback page would,
// and the form signs the new account in at this run's Auth stand-in and asks before keeping it.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { currentUser, reloadCurrentUser } from '../../../src/core/auth';
import { isFederatedPending, isUnconfirmedSignup } from '../../../src/account/federated';
import { LoginForm } from '../../../src/account/LoginForm';
import { equal, note, ok, present, test, until } from '../../harness';

// A fresh profile and session: marks of an earlier run must not count.
localStorage.clear();
sessionStorage.clear();

const root = document.createElement('div');
document.body.append(root);

function button(name: string): HTMLButtonElement | undefined {
  return [...document.querySelectorAll('button')].find((b) => b.textContent === name);
}

function textShown(text: string): boolean {
  return document.body.textContent?.includes(text) ?? false;
}

test(
  '"Continue with Google" opens the authorisation page and waits on 14205',
  async () => {
    createRoot(root).render(createElement(LoginForm));
    await until(
      () => button('Continue with Google')?.disabled === false,
      'the form to be ready',
      60_000,
    );
    present(button('Continue with Google'), 'the Google button').click();
    await until(() => isFederatedPending(), 'the pending mark');
    // Busy ends once the browser was asked to open the page; the wait itself is not busy.
    await until(
      () => button('Continue with Google')?.disabled === false,
      'the opener to answer',
      60_000,
    );
    ok(!textShown('Google returned an error'), 'no error shown');
    note('oauth: waiting for the redirect');
  },
  { timeoutMs: 150_000 },
);

test(
  'the redirect signs in a new account, which "Create account" keeps',
  async () => {
    await until(() => textShown('Create a new account?'), 'the new-account card', 60000);
    // The runner posted errors without our state first: none of them ended the wait.
    ok(!textShown('Google returned an error'), 'no error from the foreign redirects');
    // The Auth client records the user once its persistence (IndexedDB here) has it.
    await until(() => currentUser() !== null, 'the signed-in user', 60_000);
    const user = present(currentUser(), 'the signed-in user');
    ok(isUnconfirmedSignup(user.uid), 'the new account is marked unconfirmed');
    ok(
      textShown(`No Berthlark account exists for ${user.email}. Create one?`),
      'the card names the address',
    );
    const card = present(
      document.querySelector('section[aria-label="Create a new account?"]'),
      'the card',
    );
    present(card.querySelector<HTMLInputElement>('input[type="checkbox"]'), 'terms').click();
    await until(
      () => button('Create account')?.disabled === false,
      'the terms to be accepted',
      60_000,
    );
    present(button('Create account'), 'the button').click();
    await until(
      () => !isUnconfirmedSignup(user.uid) && !isFederatedPending(),
      'the marks to clear',
      60_000,
    );
    // A round trip to the Auth stand-in: the account exists there and is still signed in.
    const reloaded = await reloadCurrentUser();
    equal(reloaded?.uid, user.uid, 'the user after a reload from the server');
    equal(reloaded?.providerData[0]?.providerId, 'google.com', 'its provider');
  },
  // Each wait is sized for a loaded machine; together they stay inside the suite's limit.
  { timeoutMs: 300_000 },
);
