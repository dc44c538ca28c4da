// The support half of the Software Updates card: the portal link and the diagnostics button
// with each outcome of the share sheet and the clipboard.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { privacyPortalUrl } from '../bridge/deployment';
import { setupProfile } from '../core/testing/profileFixture';
import { SoftwareUpdatesLower } from './SoftwareUpdatesLower';
import { setupShareFakes, type ShareFake } from './testing/shareFakes';

const { shell } = setupProfile();
const fakes = setupShareFakes();
beforeEach(() => {
  shell.answers({
    'plugin:app|version': '1.0.98',
    'plugin:os|arch': 'x86_64',
    'plugin:opener|open': null,
  });
});
afterEach(() => cleanup());

describe('SoftwareUpdatesLower', () => {
  it('opens the portal’s support page with the version and architecture', async () => {
    render(<SoftwareUpdatesLower uid="u1" />);
    const base = new URL(privacyPortalUrl);
    const want = `${base.origin}${base.pathname}?tab=support&src=app&v=1.0.98&arch=x86_64`;
    await waitFor(() => {
      fireEvent.click(screen.getByRole('button', { name: '💬 Report a problem' }));
      expect(shell.callsOf('plugin:opener|open')).toContainEqual({ path: want });
    });
  });

  it.each<[ShareFake, 'works' | 'refuses', string, boolean]>([
    ['resolves', 'works', 'Shared.', false],
    ['cancelled', 'works', 'Shared.', false],
    ['none', 'works', 'Copied — paste it into your support ticket.', false],
    ['none', 'refuses', 'Could not reach the clipboard. Select the text below and copy it.', true],
  ])('share %s, clipboard %s: "%s"', async (share, clipboard, text, red) => {
    fakes.set(share, clipboard);
    render(<SoftwareUpdatesLower uid="u1" />);
    fireEvent.click(screen.getByRole('button', { name: '📋 Copy diagnostics' }));
    const line = await screen.findByText(text);
    expect(line.className.includes('status-line-error')).toBe(red);
    const box = screen.getByLabelText('Diagnostic bundle');
    expect((box as HTMLTextAreaElement).readOnly).toBe(true);
    expect((box as HTMLTextAreaElement).value).toMatch(/^Berthlark — diagnostic bundle\n/);
    if (clipboard === 'works' && share === 'none') expect(fakes.copied[0]).toContain('uid: u1');
  });

  it('shows what is included in a box that selects itself on focus', async () => {
    render(<SoftwareUpdatesLower uid={null} />);
    fireEvent.click(screen.getByRole('button', { name: "See what's included" }));
    const box = (await screen.findByLabelText('Diagnostic bundle')) as HTMLTextAreaElement;
    fireEvent.focus(box);
    expect(box.selectionStart).toBe(0);
    expect(box.selectionEnd).toBe(box.value.length);
    expect(box.value).toContain('signed in: no');
  });
});
