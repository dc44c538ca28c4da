import { render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { AppErrorBoundary } from './AppErrorBoundary';
import { purgeServiceWorkers } from './startup';

describe('purgeServiceWorkers', () => {
  it('unregisters every registration and deletes every cache, whatever fails', async () => {
    const unregister = [vi.fn(async () => true), vi.fn(async () => Promise.reject(new Error('x')))];
    const deleted: string[] = [];
    await purgeServiceWorkers({
      serviceWorker: {
        getRegistrations: async () =>
          unregister.map((u) => ({ unregister: u }) as unknown as ServiceWorkerRegistration),
      },
      caches: {
        keys: async () => ['a', 'b'],
        delete: async (name: string) => {
          deleted.push(name);
          if (name === 'a') throw new Error('locked');
          return true;
        },
      },
    });
    for (const u of unregister) expect(u).toHaveBeenCalledTimes(1);
    expect(deleted).toEqual(['a', 'b']);
  });

  it('goes on without either API, or when listing fails', async () => {
    await expect(purgeServiceWorkers({})).resolves.toBeUndefined();
    await expect(
      purgeServiceWorkers({
        serviceWorker: {
          getRegistrations: () => {
            throw new Error('not here');
          },
        },
        caches: { keys: async () => Promise.reject(new Error('no')), delete: async () => true },
      }),
    ).resolves.toBeUndefined();
    // jsdom has neither.
    await expect(purgeServiceWorkers()).resolves.toBeUndefined();
  });
});

describe('AppErrorBoundary', () => {
  it('shows the message and stack of a page that throws', () => {
    const quiet = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failure = new Error('tile exploded');
    function Broken(): never {
      throw failure;
    }
    render(
      <AppErrorBoundary>
        <Broken />
      </AppErrorBoundary>,
    );
    quiet.mockRestore();
    expect(screen.getByRole('heading', { name: '⚠️ App Error' })).toBeInTheDocument();
    const block = screen.getByRole('alert').querySelector('pre');
    expect(block?.textContent).toBe(`tile exploded\n${failure.stack}`);
  });
});
