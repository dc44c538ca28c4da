// The data and tokens cards without the cloud: the portal link, the tokens as rows and the one
// showing of a new token, and the Danger Zone only for a signed-in user.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { privacyPortalUrl } from '../bridge/deployment';
import { getItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { fillAccountSlots } from './accountSlots';
import { API_TOKENS_KEY, parseApiTokens } from './apiTokens';
import { DataAndTokensSection } from './DataAndTokensSection';

const { shell } = setupProfile();

const rows = () =>
  within(screen.getByRole('group', { name: 'Integrations & API tokens' }))
    .queryAllByRole('listitem')
    .map((li) => li.textContent ?? '');

async function generate(label: string): Promise<string> {
  const before = rows().length;
  fireEvent.change(screen.getByLabelText('Token label'), { target: { value: label } });
  fireEvent.keyDown(screen.getByLabelText('Token label'), { key: 'Enter' });
  await vi.waitFor(() => expect(rows()).toHaveLength(before + 1));
  return (screen.getByLabelText('New token') as HTMLInputElement).value;
}

describe('DataAndTokensSection', () => {
  it('opens the privacy portal through the system opener', async () => {
    shell.answers({ 'plugin:opener|open': null });
    render(<DataAndTokensSection signedIn={false} />);
    fireEvent.click(screen.getByRole('button', { name: 'Privacy Portal' }));
    await vi.waitFor(() =>
      expect(shell.callsOf('plugin:opener|open')).toEqual([{ path: privacyPortalUrl }]),
    );
    expect(screen.queryByText('Danger Zone')).toBeNull();
  });

  it('lists tokens by hint, shows only the newest whole, and revokes one', async () => {
    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: { writeText: (t: string) => Promise.resolve(void copied.push(t)) },
    });
    const view = render(<DataAndTokensSection signedIn />);
    screen.getByText('Permanently delete my account and all my vehicles.');
    const first = await generate('Home');
    const second = await generate('Home');
    await generate('  ');
    expect(second).not.toBe(first);
    expect(screen.getByLabelText('New token')).not.toHaveValue(first);
    expect(rows().map((r) => r.replace(/ .*/, ''))).toEqual(['Home', 'Home', 'Untitled']);
    expect(rows()[0]).toContain(`${first.slice(0, 9)}…${first.slice(-4)}`);

    const token = (screen.getByLabelText('New token') as HTMLInputElement).value;
    fireEvent.click(screen.getByRole('button', { name: '📋 Copy token' }));
    await screen.findByText("Token copied — it won't be shown again.");
    expect(copied).toEqual([token]);

    fireEvent.click(within(screen.getAllByRole('listitem')[0] as HTMLElement).getByText('Revoke'));
    await vi.waitFor(() => expect(rows()).toHaveLength(2));
    expect(parseApiTokens(getItem(API_TOKENS_KEY)).map((t) => t.label)).toEqual([
      'Home',
      'Untitled',
    ]);

    // A new page shows the rows, never a whole token again.
    view.unmount();
    render(<DataAndTokensSection signedIn />);
    await vi.waitFor(() => expect(rows()).toHaveLength(2));
    expect(screen.queryByLabelText('New token')).toBeNull();
  });

  it('puts the deletion control into the Danger Zone once it is filled', () => {
    fillAccountSlots({ DeleteAccountControl: ({ intro }) => <p>{`control: ${intro}`}</p> });
    try {
      render(<DataAndTokensSection signedIn />);
      screen.getByText(
        'control: This permanently deletes your account, the vehicles you solely own, and removes you from any shared vehicles.',
      );
    } finally {
      fillAccountSlots({ DeleteAccountControl: null });
    }
  });
});
