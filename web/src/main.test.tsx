import { screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

describe('main module', () => {
  it('mounts into #root and, once the sign-in state is known, shows a signed-out user the sign-in form', async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await import('./main');
    const heading = await screen.findByRole(
      'heading',
      { name: 'Berthlark Login' },
      { timeout: 20_000 },
    );
    expect(document.getElementById('root')).toContainElement(heading);
    // The form's own start-up check has run.
    await waitFor(() =>
      expect(screen.getByRole('button', { name: 'Continue with Google' })).toBeEnabled(),
    );
    // Loading the whole app (the SDK included) is slow on a busy machine.
  }, 120_000);

  it('loaded again, renders into the same root; an e-mail action link gets the action page', async () => {
    const first = window.__berthlarkRoot;
    expect(first).toBeDefined();
    window.history.replaceState(null, '', '/?mode=verifyEmail&oobCode=abc');
    vi.resetModules();
    vi.doMock('./account/EmailActionPage', () => ({
      EmailActionPage: ({ request }: { request: { mode: string } }) => (
        <h2>action {request.mode}</h2>
      ),
    }));
    try {
      await import('./main');
      expect(
        await screen.findByRole('heading', { name: 'action verifyEmail' }),
      ).toBeInTheDocument();
      expect(window.__berthlarkRoot).toBe(first);
      expect(screen.queryByRole('heading', { name: 'Berthlark Login' })).toBeNull();
    } finally {
      vi.doUnmock('./account/EmailActionPage');
      window.history.replaceState(null, '', '/');
    }
  });
});
