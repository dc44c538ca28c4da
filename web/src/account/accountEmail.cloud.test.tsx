// Password reset, the e-mail action page, the password change, the welcome e-mail and the demo
// login against the Auth emulator and the cloud stand-in (its outbox, faults and log).
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { oobCodes, ownerCreate, signIn as emulatorSignIn } from 'testbed/lib/authEmulator';
import { apiCalls, setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { currentUser, getIdToken } from '../core/auth';
import { DEMO_EMAIL, openDemo } from './demoAccount';
import { EmailActionPage } from './EmailActionPage';
import type { EmailActionRequest } from './gates';
import { LoginForm } from './LoginForm';
import { changePassword } from './passwordChange';
import { RESET_SENT_MESSAGE, requestPasswordReset } from './passwordReset';
import { requestWelcomeEmail } from './welcome';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

afterEach(() => {
  vi.restoreAllMocks();
});

const RESET = '/api/auth/password-reset';

async function resetCodeFor(email: string): Promise<string> {
  // The stand-in files the mail before it answers.
  const mail = await testbed.outbox();
  const found = mail.find((m) => m.kind === 'password-reset' && m.to === email);
  if (!found) throw new Error(`no reset mail for ${email}: ${JSON.stringify(mail)}`);
  return String(found.oobCode);
}

describe('the password reset request', () => {
  it('the demo login is refused here, before anything is sent', async () => {
    const outcome = await requestPasswordReset(DEMO_EMAIL);
    expect(outcome.ok).toBe(false);
    expect(outcome.message).toBe(
      'That is the shared demo login. Its password is published in the app, so it cannot be reset.',
    );
    expect(apiCalls(await testbed.requests(), RESET)).toEqual([]);
  });

  it.each<[string, Parameters<typeof testbed.addFault>[0]['respond'] | null, boolean, string]>([
    [
      'too many requests',
      { status: 429, body: {} },
      false,
      'Too many attempts — please wait a few minutes and try again.',
    ],
    ['a refusal with its text', { status: 400, body: { error: 'X' } }, false, 'X'],
    ['a server failure', { status: 500, text: 'oops' }, true, RESET_SENT_MESSAGE],
    ['an unknown address', null, true, RESET_SENT_MESSAGE],
  ])('%s', async (_name, respond, ok, message) => {
    if (respond) await testbed.addFault({ match: { path: RESET }, respond });
    expect(await requestPasswordReset('nobody-here@berthlark.test')).toEqual({ ok, message });
    const [call] = apiCalls(await testbed.requests(), RESET);
    expect(call).toMatchObject({
      method: 'POST',
      uid: null,
      body: { email: 'nobody-here@berthlark.test' },
    });
  });

  it('from the form: the link it mails opens the action page, and the new password works', async () => {
    const account = await testbed.createUser();
    render(<LoginForm />);
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Forgot your password?' })).toBeEnabled(),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Forgot your password?' }));
    expect(screen.getByText("We'll email a link to the address you sign in with.")).toBeVisible();
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: ` ${account.email} ` } });
    fireEvent.click(screen.getByRole('button', { name: 'Send reset link' }));
    expect(await screen.findByRole('status')).toHaveTextContent(RESET_SENT_MESSAGE);
    const oobCode = await resetCodeFor(account.email);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'Sign In' })).toBeVisible();

    render(<EmailActionPage request={{ mode: 'resetPassword', oobCode }} />);
    expect(screen.getByText('Checking your link…')).toBeVisible();
    expect(await screen.findByText(`For ${account.email}`)).toBeVisible();
    const fields = ['New password (min 6)', 'Confirm password'];
    fireEvent.change(screen.getByLabelText(fields[0] as string), { target: { value: '12345' } });
    fireEvent.change(screen.getByLabelText(fields[1] as string), { target: { value: '12345' } });
    fireEvent.click(screen.getByRole('button', { name: 'Set password' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Password must be at least 6 characters.');
    fireEvent.change(screen.getByLabelText(fields[0] as string), {
      target: { value: 'tide-table-9' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Set password' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Passwords do not match.');
    fireEvent.change(screen.getByLabelText(fields[1] as string), {
      target: { value: 'tide-table-9' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Set password' }));
    expect(await screen.findByText('Password updated. You can sign in with it now.')).toBeVisible();
    expect(screen.getByRole('link', { name: 'Go to the app' })).toHaveAttribute('href', '/');
    await expect(emulatorSignIn(account.email, 'tide-table-9')).resolves.toMatchObject({
      uid: account.uid,
    });
  });
});

describe('EmailActionPage', () => {
  it('a used reset code is no longer valid', async () => {
    const account = await testbed.createUser();
    await requestPasswordReset(account.email);
    const oobCode = await resetCodeFor(account.email);
    const { confirmReset } = await import('../core/auth');
    await confirmReset(oobCode, 'first-new-pw');
    render(<EmailActionPage request={{ mode: 'resetPassword', oobCode }} />);
    expect(await screen.findByRole('alert')).toHaveTextContent(
      'This link is no longer valid — it may have already been used. If you still need to change your password, request a new link.',
    );
    expect(screen.getByRole('link', { name: 'Go to the app' })).toBeVisible();
  });

  it('an address confirmation link confirms it, once', async () => {
    const user = await signInNewUser();
    // The emulator's own confirmation code for the signed-in user.
    const { sendEmailVerification } = await import('firebase/auth');
    await sendEmailVerification(currentUser() as NonNullable<ReturnType<typeof currentUser>>);
    const code = (await oobCodes()).find(
      (c) => c.email === user.email && c.requestType === 'VERIFY_EMAIL',
    );
    const request: EmailActionRequest = { mode: 'verifyEmail', oobCode: String(code?.oobCode) };
    const { unmount } = render(<EmailActionPage request={request} />);
    expect(
      await screen.findByText(
        'Your email address is confirmed. You can close this page and sign in.',
      ),
    ).toBeVisible();
    unmount();
    render(<EmailActionPage request={request} />);
    expect(await screen.findByRole('alert')).toHaveTextContent('This link is no longer valid');
  });
});

describe('changePassword', () => {
  it('refuses a wrong current password, then changes it', async () => {
    const account = await signInNewUser();
    expect(
      await changePassword({
        currentPassword: 'not-it',
        newPassword: 'fresh-pw-77',
        confirmPassword: 'fresh-pw-77',
      }),
    ).toEqual({ ok: false, error: 'Current password is incorrect.' });
    expect(
      await changePassword({
        currentPassword: account.password,
        newPassword: 'fresh-pw-77',
        confirmPassword: 'fresh-pw-78',
      }),
    ).toEqual({ ok: false, error: 'New passwords do not match.' });
    expect(
      await changePassword({
        currentPassword: account.password,
        newPassword: 'fresh-pw-77',
        confirmPassword: 'fresh-pw-77',
      }),
    ).toEqual({ ok: true });
    await expect(emulatorSignIn(account.email, 'fresh-pw-77')).resolves.toMatchObject({
      uid: account.uid,
    });
    await expect(emulatorSignIn(account.email, account.password)).rejects.toThrow();
  });
});

describe('requestWelcomeEmail', () => {
  it('writes what it hears to the console and nothing else', async () => {
    await signInNewUser();
    const info = vi.spyOn(console, 'info').mockImplementation(() => undefined);
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await requestWelcomeEmail(() => getIdToken());
    expect((await testbed.outbox()).filter((m) => m.kind === 'welcome')).toHaveLength(1);
    await requestWelcomeEmail(() => getIdToken());
    expect(info).toHaveBeenCalledWith('welcome email: not sent — already sent');

    await testbed.addFault({
      match: { path: '/api/auth/welcome' },
      times: 1,
      respond: { status: 500, body: { error: 'down' } },
    });
    await requestWelcomeEmail(() => getIdToken());
    expect(warn).toHaveBeenCalledWith('welcome email: HTTP 500', { error: 'down' });

    await testbed.addFault({ match: { path: '/api/auth/welcome' }, times: 1, close: true });
    await requestWelcomeEmail(() => getIdToken());
    expect(warn.mock.calls.at(-1)?.[0]).toMatch(/^welcome email: request failed — \S/);
    expect((await testbed.outbox()).filter((m) => m.kind === 'welcome')).toHaveLength(1);
  });
});

describe('the demo login', () => {
  it('opens with the demo password, and says the demo is away when it is wrong', async () => {
    await ownerCreate({
      email: DEMO_EMAIL,
      password: 'demo-pw-for-this-test',
      emailVerified: true,
    });
    expect(await openDemo({ email: DEMO_EMAIL, password: 'wrong-demo-pw' })).toBe(
      'The demo isn’t available right now. Please sign in or create an account.',
    );
    expect(currentUser()).toBeNull();
    expect(await openDemo({ email: DEMO_EMAIL, password: '' })).toBe(
      'The demo isn’t available right now. Please sign in or create an account.',
    );
    expect(await openDemo({ email: DEMO_EMAIL, password: 'demo-pw-for-this-test' })).toBeNull();
    expect(currentUser()?.email).toBe(DEMO_EMAIL);
  });
});
