import { afterEach, describe, expect, it, vi } from 'vitest';
import { openExternal, openLink } from './links';
import { failWith, setupFakeShell } from './testing/fakeShell';

const shell = setupFakeShell();

afterEach(() => {
  vi.restoreAllMocks();
});

describe('openExternal', () => {
  it.each([
    [
      'without with',
      () => openExternal('https://example.test/help'),
      { path: 'https://example.test/help' },
    ],
    [
      'with with',
      () => openExternal('https://example.test/help', 'other'),
      { path: 'https://example.test/help', with: 'other' },
    ],
  ])('%s', async (_name, call, args) => {
    shell.answer('plugin:opener|open', null);
    await call();
    expect(shell.calls).toEqual([{ cmd: 'plugin:opener|open', args: JSON.stringify(args) }]);
  });
});

describe('openLink', () => {
  it('inside the shell hands the URL to the opener and opens no tab', async () => {
    shell.answer('plugin:opener|open', null);
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    openLink('https://example.test/help');
    await vi.waitFor(() =>
      expect(shell.callsOf('plugin:opener|open')).toEqual([{ path: 'https://example.test/help' }]),
    );
    await new Promise((r) => setTimeout(r, 0));
    expect(open).not.toHaveBeenCalled();
  });

  it.each([
    ['the IPC object', () => shell.reset().installIpc()],
    ['the flag alone', () => shell.reset().installFlag()],
  ])('inside the shell (%s), a failed opener falls back to a new tab', async (_name, arrange) => {
    arrange();
    shell.answer(
      'plugin:opener|open',
      failWith('plugin:opener|open: only http, https and mailto links can be opened'),
    );
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(() => openLink('file:///etc/passwd')).not.toThrow();
    await vi.waitFor(() => expect(open).toHaveBeenCalledWith('file:///etc/passwd', '_blank'));
  });

  it('outside the shell opens a new tab with noopener', () => {
    shell.reset();
    const open = vi.spyOn(window, 'open').mockReturnValue(null);
    openLink('https://example.test/help');
    expect(open).toHaveBeenCalledWith('https://example.test/help', '_blank', 'noopener');
    expect(shell.calls).toEqual([]);
  });
});
