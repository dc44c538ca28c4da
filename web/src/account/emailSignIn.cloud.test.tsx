// E-mail and password accounts against the Auth emulator and the cloud stand-in: the form's
// sign-in and sign-up, the first code, and the address confirmation page.
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ownerLookup } from 'testbed/lib/authEmulator';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { settle, setupFirebaseSession } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { currentUser, type User } from '../core/auth';
import { ConfirmEmailPage } from './ConfirmEmailPage';
import { demoDomain } from './demoAccount';
import { markSignupCodeFailed, markSignupCodePending, SIGNUP_CODE_KEY } from './federated';
import { needsEmailConfirmation } from './gates';
import { LoginForm } from './LoginForm';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

afterEach(() => {
  vi.restoreAllMocks();
});

const address = (domain = 'berthlark.test') =>
  `e${Date.now()}${Math.floor(Math.random() * 1e6)}@${domain}`;

async function renderForm() {
  render(<LoginForm />);
  await waitFor(() =>
    expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeEnabled(),
  );
}

function fill(email: string, password: string) {
  fireEvent.change(screen.getByLabelText('Email'), { target: { value: email } });
  fireEvent.change(screen.getByLabelText('Password'), { target: { value: password } });
}

function toSignUp(acceptTerms = true) {
  fireEvent.click(screen.getByRole('button', { name: 'Need an account? Sign Up' }));
  expect(screen.getByRole('heading', { name: 'Create Account' })).toBeVisible();
  if (acceptTerms) fireEvent.click(screen.getByRole('checkbox'));
}

async function verifyCodes(to: string) {
  return (await testbed.outbox()).filter((m) => m.kind === 'verify' && m.to === to);
}

describe('e-mail sign-in', () => {
  it.each<[string, (a: testbed.TestUser) => [string, string]]>([
    ['an unknown address', () => [address(), 'whatever-1']],
    ['a wrong password', (a) => [a.email, 'not-the-password']],
  ])('%s gives the sign-up hint', async (_name, creds) => {
    const account = await testbed.createUser();
    await renderForm();
    fill(...creds(account));
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'No account found for that email. Tap "Need an account? Sign Up" to create one.',
    );
    expect(currentUser()).toBeNull();
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeEnabled();
  });

  it('the right password signs in', async () => {
    const account = await testbed.createUser();
    await renderForm();
    fill(account.email, account.password);
    fireEvent.click(screen.getByRole('button', { name: 'Sign In' }));
    expect(screen.getByRole('button', { name: 'Processing...' })).toBeDisabled();
    await waitFor(() => expect(currentUser()?.uid).toBe(account.uid));
  });
});

describe('e-mail sign-up', () => {
  it('without the terms ticked creates nothing', async () => {
    await renderForm();
    toSignUp(false);
    const submit = screen.getByRole('button', { name: 'Sign Up' });
    expect(submit).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeDisabled();
    expect(screen.getByRole('checkbox').closest('label')).toHaveTextContent(
      'I agree to the Terms of Service and Privacy Policy.',
    );
    // The check holds even for a submit that gets past the button.
    fill(address(), 'new-password-1');
    fireEvent.submit(submit.closest('form') as HTMLFormElement);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'Please accept the Terms and Privacy Policy to create an account.',
    );
    expect(currentUser()).toBeNull();
  });

  it('a new account gets its first code; an existing address is refused', async () => {
    const email = address();
    await renderForm();
    toSignUp();
    fill(email, 'new-password-1');
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    await waitFor(async () => expect(await verifyCodes(email)).toHaveLength(1));
    await waitFor(() => expect(sessionStorage.getItem(SIGNUP_CODE_KEY)).toBeNull());
    const user = currentUser() as User;
    expect(user.email).toBe(email);
    expect(needsEmailConfirmation(user)).toBe(true);

    await testbed.reset();
    const { signOut } = await import('../core/auth');
    await signOut();
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'An account already exists for that email. Switch to Sign In.',
    );
    expect(await verifyCodes(email)).toHaveLength(0);
  });

  it('an address at the demo domain needs no code', async () => {
    const email = address(demoDomain());
    await renderForm();
    toSignUp();
    fill(email, 'new-password-1');
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    await waitFor(() => expect(currentUser()?.email).toBe(email));
    await settle(300);
    expect((await testbed.outbox()).filter((m) => m.kind === 'verify')).toEqual([]);
    expect(needsEmailConfirmation(currentUser())).toBe(false);
  });

  it('a refused first code is remembered for the confirmation page', async () => {
    await testbed.addFault({
      match: { path: '/api/verify/start' },
      respond: { status: 400, body: { error: 'mail server down' } },
    });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await renderForm();
    toSignUp();
    fill(address(), 'new-password-1');
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    await waitFor(() =>
      expect(sessionStorage.getItem(SIGNUP_CODE_KEY)).toBe('failed:mail server down'),
    );
    expect(warn).toHaveBeenCalledWith(
      'sign-up could not send the verification code: mail server down',
    );
  });

  it('a first code that never reached the cloud stays pending for the confirmation page', async () => {
    await testbed.addFault({ match: { method: 'POST', path: '/api/verify/start' }, close: true });
    const email = address();
    await renderForm();
    toSignUp();
    fill(email, 'new-password-1');
    fireEvent.click(screen.getByRole('button', { name: 'Sign Up' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Sign Up' })).toBeEnabled());
    expect(sessionStorage.getItem(SIGNUP_CODE_KEY)).toBe('pending:');
    expect(await verifyCodes(email)).toHaveLength(0);

    render(<ConfirmEmailPage user={currentUser() as User} reload={vi.fn()} />);
    await waitFor(async () => expect(await verifyCodes(email)).toHaveLength(1));
  });
});

describe('ConfirmEmailPage', () => {
  async function newAccount(): Promise<{ user: User; reload: ReturnType<typeof vi.fn> }> {
    const { createAccount } = await import('../core/auth');
    const credential = await createAccount(address(), 'new-password-1');
    const reload = vi.fn();
    return { user: credential.user, reload };
  }

  it('sends the pending first code at once and confirms the right one', async () => {
    const { user, reload } = await newAccount();
    markSignupCodePending();
    render(<ConfirmEmailPage user={user} reload={reload} />);
    expect(
      await screen.findByText(
        `We sent a 6-digit code to ${user.email}. Enter it to finish setting up your account.`,
      ),
    ).toBeVisible();
    const [sent] = await verifyCodes(user.email as string);
    expect(screen.getByRole('button', { name: 'Send a new code' })).toBeEnabled();
    const before = await user.getIdToken();

    const field = screen.getByLabelText('Code');
    fireEvent.change(field, { target: { value: '12a3-4567' } });
    expect(field).toHaveValue('123456');
    fireEvent.change(field, { target: { value: String(sent?.code) } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await waitFor(() => expect(reload).toHaveBeenCalledTimes(1));
    expect(currentUser()?.emailVerified).toBe(true);
    expect(await user.getIdToken()).not.toBe(before);
    expect((await ownerLookup(user.uid))?.emailVerified).toBe(true);
  });

  it('a wrong code, then an expired one', async () => {
    const { user, reload } = await newAccount();
    render(<ConfirmEmailPage user={user} reload={reload} />);
    expect(
      screen.getByText(
        `Enter the 6-digit code we sent to ${user.email}. No code? Send a new one below.`,
      ),
    ).toBeVisible();
    fireEvent.click(screen.getByRole('button', { name: 'Send code' }));
    await screen.findByRole('button', { name: 'Send a new code' });
    const [sent] = await verifyCodes(user.email as string);
    const wrong = String(sent?.code) === '000000' ? '111111' : '000000';
    const field = screen.getByLabelText('Code');
    fireEvent.change(field, { target: { value: wrong } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(
      "That code doesn't match — check it and try again.",
    );
    await testbed.advanceClock(10 * 60 * 1000);
    fireEvent.change(field, { target: { value: String(sent?.code) } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await waitFor(() =>
      expect(screen.getByRole('alert')).toHaveTextContent('That code has expired. Send a new one.'),
    );
    expect(reload).not.toHaveBeenCalled();
  });

  it('a failed first send is shown with the way to retry', async () => {
    const { user, reload } = await newAccount();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    markSignupCodeFailed('mail server down');
    render(<ConfirmEmailPage user={user} reload={reload} />);
    expect(
      screen.getByText(`We could not send a code to ${user.email} automatically.`),
    ).toBeVisible();
    expect(screen.getByRole('alert')).toHaveTextContent(
      'mail server down Press "Send code" to try again.',
    );
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeDisabled();
  });
});
