// The Updates feature with the fake shell: the manifest readers over the https plug-in, the
// self-update hook over a fake updater plug-in and restart, and the Support tab's card.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { updateEndpoint } from '../bridge/deployment';
import { onWindowEvent } from '../core/windowEvents';
import { resetAppUpdater, useAppUpdater, type AppUpdater } from './appUpdater';
import {
  fetchLatestVersion,
  fetchUpdateManifest,
  isVersionOlder,
  readVersionText,
  updateRequirement,
} from './manifest';
import { SoftwareUpdatesCard } from './SoftwareUpdatesCard';
import { UpdateRequiredDialog } from './UpdateRequiredDialog';

const shell = setupFakeShell();
beforeEach(() => resetAppUpdater());
afterEach(() => cleanup());

const MiB = 1_048_576;

describe('versions and the requirement', () => {
  it.each([
    ['1.0.99', true],
    ['v1.0.99', true],
    ['1.0.98', false],
    ['1.1', false],
    ['1.0.97', false],
    ['junk', false],
  ])('running 1.0.98 with minSupportedVersion %s: required %s', (min, required) => {
    const r = updateRequirement(
      { minSupportedVersion: min, criticalNote: 'Pumps fixed' },
      '1.0.98',
    );
    expect(r.required).toBe(required);
    expect(r.note).toBe(required ? 'Pumps fixed' : null);
    expect(r.minSupportedVersion).toBe(required ? min.replace(/^v/, '') : null);
  });

  it('reads a version with spaces or a leading v, and compares three whole numbers only', () => {
    expect(readVersionText(' v1.1.0 ')).toBe('1.1.0');
    expect(readVersionText('  ')).toBeNull();
    expect(isVersionOlder('1.0.98', '1.1.0')).toBe(true);
    expect(isVersionOlder('1.0.98', '1.0.98')).toBe(false);
    expect(isVersionOlder('1.0.98', '1.0.100')).toBe(true);
    expect(isVersionOlder('1.0.98', '1.1')).toBe(false);
    expect(
      updateRequirement({ minSupportedVersion: '1.0.99', criticalNote: '' }, '1.0.98').note,
    ).toBeNull();
  });
});

describe('the manifest through the https plug-in', () => {
  it('gives the published version and announces the manifest', async () => {
    shell.http.route(updateEndpoint, {
      status: 200,
      body: JSON.stringify({ version: ' v1.1.0 ', minSupportedVersion: '1.0.99' }),
    });
    const seen: unknown[] = [];
    const stop = onWindowEvent('zorv_update_manifest', (m) => seen.push(m));
    await expect(fetchLatestVersion()).resolves.toBe('1.1.0');
    stop();
    expect(seen).toEqual([{ version: ' v1.1.0 ', minSupportedVersion: '1.0.99' }]);
  });

  it.each([
    ['an error status', { status: 404, body: '{}' }],
    ['no JSON', { status: 200, body: '<html>' }],
    ['an array', { status: 200, body: '[]' }],
    ['a failed request', failWith('plugin:http|fetch_send: connection refused')],
  ])('gives null for %s', async (_what, reply) => {
    shell.http.route(updateEndpoint, reply);
    await expect(fetchUpdateManifest()).resolves.toBeNull();
    await expect(fetchLatestVersion()).resolves.toBeNull();
  });

  it('fetches nothing outside the shell', async () => {
    shell.reset();
    await expect(fetchUpdateManifest()).resolves.toBeNull();
    expect(shell.calls).toEqual([]);
  });
});

function Probe({ onState }: { onState: (u: AppUpdater) => void }) {
  onState(useAppUpdater());
  return null;
}

function mountUpdater() {
  let latest: AppUpdater | null = null;
  render(<Probe onState={(u) => (latest = u)} />);
  return () => latest as unknown as AppUpdater;
}

const HELD = { rid: 7, version: '1.1.0', currentVersion: '1.0.98', body: 'Notes', date: null };

describe('the self-update hook', () => {
  it('is unsupported outside the shell', async () => {
    shell.reset();
    const updater = mountUpdater();
    await act(() => updater().checkForUpdate());
    expect(updater().status).toBe('unsupported');
  });

  it('reads a failed check without a message as "Update check failed", with the tagged warning', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    shell.answer('plugin:updater|check', failWith(''));
    const updater = mountUpdater();
    await act(() => updater().checkForUpdate());
    expect(updater().status).toBe('error');
    expect(updater().error).toBe('Update check failed');
    expect(warn).toHaveBeenCalledWith('[useAppUpdater] check() failed:', '');
    warn.mockRestore();
  });

  it('stays idle when the plug-in holds no newer version', async () => {
    shell.answer('plugin:updater|check', null);
    const updater = mountUpdater();
    await act(() => updater().checkForUpdate());
    expect(updater().status).toBe('idle');
  });

  it.each([
    ['without a total', undefined, 3_670_016, 'Downloading… 3.5 MB'],
    ['with a total', 2 * MiB, MiB, 'Downloading… 50% (1.0 / 2.0 MB)'],
  ])('shows the progress %s, then relaunches once', async (_what, total, bytes, text) => {
    let finish: () => void = () => undefined;
    const progress: string[] = [];
    shell.answers({
      'plugin:updater|check': HELD,
      'plugin:updater|download_and_install': (args) =>
        new Promise((resolve) => {
          expect(args).toEqual({ rid: 7 });
          finish = () => resolve(null);
        }),
      'plugin:process|restart': null,
    });
    const updater = mountUpdater();
    await act(() => updater().checkForUpdate());
    expect(updater().status).toBe('available');
    expect(updater().version).toBe('1.1.0');
    let install: Promise<void> = Promise.resolve();
    await act(async () => {
      install = updater().installUpdate();
    });
    progress.push(updater().progressText ?? '');
    const emit = (payload: object) => act(() => shell.emit('updater://progress', payload));
    await emit({
      rid: 7,
      event: 'Started',
      data: total === undefined ? {} : { contentLength: total },
    });
    progress.push(updater().progressText ?? '');
    await emit({ rid: 8, event: 'Progress', data: { chunkLength: 999 } }); // another update's
    for (let sent = 0; sent < bytes; sent += 65_536) {
      await emit({
        rid: 7,
        event: 'Progress',
        data: { chunkLength: Math.min(65_536, bytes - sent) },
      });
    }
    progress.push(updater().progressText ?? '');
    await emit({ rid: 7, event: 'Finished' });
    expect(updater().status).toBe('downloading');
    expect(shell.callsOf('plugin:process|restart')).toHaveLength(0);
    await act(async () => {
      finish();
      await install;
    });
    expect(progress).toEqual(['Starting download…', 'Starting download…', text]);
    expect(updater().status).toBe('ready');
    expect(updater().progressText).toBe('Update installed — restart to finish.');
    expect(shell.callsOf('plugin:process|restart')).toHaveLength(1);
    expect(shell.listenerCount('updater://progress')).toBe(0);
  });

  it.each([
    [
      'its text',
      'The update package does not match its signature.',
      'The update package does not match its signature.',
    ],
    ['no text', '', 'Update install failed'],
  ])(
    'ends a failed install in install-error with %s, and relaunches nothing',
    async (_w, text, shown) => {
      shell.answers({
        'plugin:updater|check': HELD,
        'plugin:updater|download_and_install': failWith(text),
        'plugin:process|restart': null,
      });
      const updater = mountUpdater();
      await act(() => updater().checkForUpdate());
      await act(() => updater().installUpdate());
      expect(updater().status).toBe('install-error');
      expect(updater().error).toBe(shown);
      expect(shell.callsOf('plugin:process|restart')).toHaveLength(0);
    },
  );
});

function updaterOf(over: Partial<AppUpdater> = {}): AppUpdater {
  return {
    status: 'idle',
    version: null,
    progressText: null,
    error: null,
    checkForUpdate: async () => undefined,
    installUpdate: async () => undefined,
    ...over,
  };
}

describe('the Software Updates card', () => {
  it('announces a newer published version', () => {
    render(
      <SoftwareUpdatesCard
        appVersion="1.0.98"
        latestVersion="1.1.0"
        updater={updaterOf()}
        commit="e6cce1f"
      />,
    );
    expect(screen.getByText('🎉 New Update Available!')).toBeInTheDocument();
    expect(screen.getByText('Version 1.1.0 is ready to download.')).toBeInTheDocument();
    expect(
      screen.getByText('You are currently running v1.0.98 · build e6cce1f'),
    ).toBeInTheDocument();
    expect(screen.getByRole('button', { name: '⬇️ Download Update' })).toBeInTheDocument();
  });

  it('shows the current version for an older publication, without "You are up to date!"', () => {
    render(
      <SoftwareUpdatesCard
        appVersion="1.0.98"
        latestVersion="1.0.97"
        updater={updaterOf()}
        commit="e6cce1f"
      />,
    );
    expect(
      screen.getByText('Current Version: Berthlark v1.0.98 · build e6cce1f'),
    ).toBeInTheDocument();
    expect(screen.queryByText('You are up to date!')).toBeNull();
    expect(screen.queryByText('🎉 New Update Available!')).toBeNull();
    expect(screen.getByRole('button', { name: '🔄 Get the latest build' })).toBeInTheDocument();
  });

  it('says up to date for the same version', () => {
    render(
      <SoftwareUpdatesCard
        appVersion="1.0.98"
        latestVersion="1.0.98"
        updater={updaterOf()}
        commit=""
      />,
    );
    expect(screen.getByText('Current Version: Berthlark v1.0.98')).toBeInTheDocument();
    expect(screen.getByText('You are up to date!')).toBeInTheDocument();
  });

  it('offers the held update and shows the install failure', () => {
    const installUpdate = vi.fn(async () => undefined);
    const { rerender } = render(
      <SoftwareUpdatesCard
        appVersion="1.0.98"
        latestVersion="1.1.0"
        updater={updaterOf({ status: 'available', version: '1.1.0', installUpdate })}
      />,
    );
    fireEvent.click(screen.getByRole('button', { name: '⬇️ Download & Install v1.1.0' }));
    expect(installUpdate).toHaveBeenCalledTimes(1);
    rerender(
      <SoftwareUpdatesCard
        appVersion="1.0.98"
        latestVersion="1.1.0"
        updater={updaterOf({ status: 'install-error', error: 'The update has no signature.' })}
      />,
    );
    expect(
      screen.getByText('Update install failed: The update has no signature.'),
    ).toBeInTheDocument();
  });
});

describe('the update-required dialog', () => {
  it('names the versions and opens the downloads page through the system opener', async () => {
    shell.answer('plugin:opener|open', null);
    render(
      <UpdateRequiredDialog
        note={null}
        minSupportedVersion="1.0.99"
        appVersion="1.0.98"
        onReload={() => undefined}
      />,
    );
    expect(screen.getByRole('heading', { name: 'Update required' })).toBeInTheDocument();
    expect(screen.getByText(/continuing on it isn't safe/)).toBeInTheDocument();
    expect(
      screen.getByText('You are running v1.0.98 — v1.0.99 or newer is required.'),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '⬇️ Get the latest version' }));
    await vi.waitFor(() => expect(shell.callsOf('plugin:opener|open')).toHaveLength(1));
    expect(screen.queryByRole('button', { name: /close|dismiss|✕/i })).toBeNull();
  });
});
