// The root render: once per page load, into the `root` element, inside the error boundary.
import { StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { EmailActionPage } from '../account/EmailActionPage';
import { parseEmailAction } from '../account/gates';
import { followSyncedGateway, migrateLocalPolling } from '../valve/localPolling';
import { AppErrorBoundary } from './AppErrorBoundary';
import { AppRoot } from './AppRoot';

declare global {
  interface Window {
    /** Kept so a second load of the main module renders into the same root. */
    __berthlarkRoot?: Root;
  }
}

interface PurgeTargets {
  serviceWorker?: Pick<ServiceWorkerContainer, 'getRegistrations'>;
  caches?: Pick<CacheStorage, 'keys' | 'delete'>;
}

/**
 * Unregisters every service worker and deletes every cache of the page, so no stale copy of an
 * older build can serve it. Either API may be missing (the shell's custom scheme has neither);
 * every failure is ignored.
 */
export async function purgeServiceWorkers(
  targets: PurgeTargets = {
    serviceWorker: 'serviceWorker' in navigator ? navigator.serviceWorker : undefined,
    caches: 'caches' in globalThis ? globalThis.caches : undefined,
  },
): Promise<void> {
  const { serviceWorker, caches } = targets;
  const steps: Promise<unknown>[] = [];
  if (serviceWorker) {
    steps.push(
      Promise.resolve()
        .then(() => serviceWorker.getRegistrations())
        .then((regs) => Promise.allSettled(regs.map((r) => r.unregister()))),
    );
  }
  if (caches) {
    steps.push(
      Promise.resolve()
        .then(() => caches.keys())
        .then((names) => Promise.allSettled(names.map((n) => caches.delete(n)))),
    );
  }
  await Promise.allSettled(steps);
}

/** Renders the e-mail action page (for an action link) or the app, then purges old workers. */
export function startApp(container: HTMLElement): Root {
  const request = parseEmailAction();
  // Before the first render, so the valve panels mount with the road already chosen.
  migrateLocalPolling();
  if (!window.__berthlarkRoot) followSyncedGateway();
  const root = window.__berthlarkRoot ?? createRoot(container);
  window.__berthlarkRoot = root;
  root.render(
    <StrictMode>
      <AppErrorBoundary>
        {request ? <EmailActionPage request={request} /> : <AppRoot />}
      </AppErrorBoundary>
    </StrictMode>,
  );
  void purgeServiceWorkers();
  return root;
}
