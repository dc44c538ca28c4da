// The account card without the cloud: the demo login's number, which never leaves the page,
// and which contact fields and hints show for which account.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../core/auth';
import { setupProfile } from '../core/testing/profileFixture';
import { AccountInfoCard } from './AccountInfoCard';
import { APPLE_PRIVATE_RELAY_DOMAIN } from './contact';
import { DEMO_EMAIL } from './demoAccount';

const writes = vi.hoisted(() => vi.fn<(fields: unknown) => Promise<void>>());
vi.mock('../core/useCloudConfig', async (original) => ({
  ...(await original<typeof import('../core/useCloudConfig')>()),
  updateUserConfig: writes,
}));

setupProfile();

beforeEach(() => {
  writes.mockReset().mockResolvedValue(undefined);
});

function user(email: string, providers: string[] = ['password']): User {
  return {
    uid: 'u1',
    email,
    providerData: providers.map((providerId) => ({ providerId })),
  } as unknown as User;
}

const RELAY = `abc@${APPLE_PRIVATE_RELAY_DOMAIN}`;
const HIDDEN_HINT =
  'You signed in with a hidden address, so invitations sent to your real one cannot reach you. Add it here and we will send a code to confirm it — then friends can share a vehicle with you using the address they already know.';
const FOUND_HINT = 'Friends can now invite you using this address.';

describe('AccountInfoCard', () => {
  it('for the demo login pretends to verify and never writes the number', async () => {
    render(<AccountInfoCard user={user(DEMO_EMAIL)} userConfig={null} verifiedAltEmail="" />);
    expect(screen.getByText('Demo Account')).toBeInTheDocument();
    expect(screen.getByText('+1 2025550100')).toBeInTheDocument();
    expect(screen.getByText('Demo — no text message is sent.')).toBeInTheDocument();
    expect(screen.getByLabelText('Send messages by')).toBeDisabled();
    expect(screen.queryByText('Email address friends can find you by')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Verify' }));
    await screen.findByText('Code sent to •••• 0100.');
    fireEvent.change(screen.getByLabelText('Mobile number code'), { target: { value: '999999' } });
    fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
    await screen.findByText('✓ Verified');

    const mobile = screen.getByRole('group', { name: 'Mobile number field' });
    fireEvent.click(within(mobile).getByRole('button', { name: 'Change' }));
    fireEvent.change(screen.getByLabelText('Mobile number'), { target: { value: '555 000 1111' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await screen.findByText('+1 5550001111');
    expect(writes).not.toHaveBeenCalled();
  });

  it.each([
    ['a relay account without a confirmed address', RELAY, '', '', HIDDEN_HINT],
    ['a relay account with one', RELAY, 'real@x.test', 'real@x.test', FOUND_HINT],
    ['an account that stored one', 'me@x.test', 'alt@x.test', '', FOUND_HINT],
    ['an account the cloud confirmed one for', 'me@x.test', '', 'alt@x.test', FOUND_HINT],
  ])('shows the address field for %s', (_, email, altEmail, verified, hint) => {
    render(
      <AccountInfoCard
        user={user(email)}
        userConfig={{ contact: { altEmail } }}
        verifiedAltEmail={verified}
      />,
    );
    const field = screen.getByRole('group', {
      name: 'Email address friends can find you by field',
    });
    expect(within(field).getByText(hint)).toBeInTheDocument();
  });

  it('shows no address field for a plain account', () => {
    render(<AccountInfoCard user={user('me@x.test')} userConfig={{}} verifiedAltEmail="" />);
    expect(screen.queryByText('Email address friends can find you by')).toBeNull();
  });

  it('offers a password only on a confirmed address of an account without one', () => {
    const { rerender } = render(
      <AccountInfoCard
        user={user(RELAY, ['apple.com'])}
        userConfig={{ contact: { altEmail: 'real@x.test' } }}
        verifiedAltEmail="real@x.test"
      />,
    );
    expect(
      screen.getByText(
        'You signed in with Apple, so this account has no password. Set one and you can also sign in with real@x.test and a password — on any device, without Apple.',
      ),
    ).toBeInTheDocument();
    rerender(
      <AccountInfoCard
        user={user(RELAY, ['apple.com', 'password'])}
        userConfig={{ contact: { altEmail: 'real@x.test' } }}
        verifiedAltEmail="real@x.test"
      />,
    );
    expect(screen.queryByText('Password sign-in')).toBeNull();
  });

  it('signed out offers the sign-in form', () => {
    render(<AccountInfoCard user={null} userConfig={null} verifiedAltEmail="" />);
    fireEvent.click(screen.getByRole('button', { name: 'Log into your account' }));
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeInTheDocument();
  });
});
