// The app root's update-required dialog: over whatever screen shows, from the manifest read
// once at mount through the https plug-in, and impossible to dismiss.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { updateEndpoint } from '../bridge/deployment';
import { setupProfile } from '../core/testing/profileFixture';
import { emitWindowEvent } from '../core/windowEvents';
import { AppRoot } from './AppRoot';

// The sign-in state never arrives: the loading screen is what the dialog covers.
vi.mock('../core/auth', () => ({
  onUser: () => () => undefined,
  currentUser: () => null,
  getIdToken: async () => null,
  signOut: async () => undefined,
}));
vi.mock('./loops', () => ({ GLOBAL_LOOPS: [] }));

const { shell } = setupProfile();
afterEach(() => cleanup());

describe('the update-required dialog in the app root', () => {
  it('shows over the loading screen and stays after Escape and a click outside it', async () => {
    shell.http.route(updateEndpoint, {
      status: 200,
      body: JSON.stringify({
        version: '1.1.0',
        minSupportedVersion: '1.0.99',
        criticalNote: 'Bilge fix',
      }),
    });
    render(<AppRoot reload={() => undefined} />);
    const dialog = await screen.findByRole('alertdialog', { name: 'Update required' });
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(screen.getByText('Bilge fix')).toBeInTheDocument();
    expect(
      screen.getByText('You are running v1.0.98 — v1.0.99 or newer is required.'),
    ).toBeInTheDocument();
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.keyDown(document.body, { key: 'Escape' });
    fireEvent.click(screen.getByTestId('update-required'));
    fireEvent.click(document.body);
    expect(screen.getByRole('alertdialog', { name: 'Update required' })).toBeInTheDocument();
    expect(shell.http.requests.filter((r) => r.url === updateEndpoint)).toHaveLength(1);
  });

  it('goes when a later manifest no longer requires it, and never shows for a current version', async () => {
    shell.http.route(updateEndpoint, {
      status: 200,
      body: JSON.stringify({ version: '1.0.98', minSupportedVersion: '1.0.98' }),
    });
    render(<AppRoot reload={() => undefined} />);
    await waitFor(() => expect(shell.http.requests).toHaveLength(1));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    act(() => emitWindowEvent('zorv_update_manifest', { minSupportedVersion: 'v1.0.99' }));
    expect(screen.getByRole('alertdialog', { name: 'Update required' })).toBeInTheDocument();
    act(() => emitWindowEvent('zorv_update_manifest', { minSupportedVersion: '1.1' }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});
