// Pending writes when the window closes. The desktop shell asks the page before it closes the
// window (the "berthlark:close" event, whose detail takes the work to wait for) and closes once
// that work has settled or after a few seconds; a plain browser only gives `pagehide`, where the
// writes are started and cannot be waited for. Each holder of a delayed write registers what
// sends it at once.
import { waitForWrites } from './docs';

export const CLOSE_EVENT = 'berthlark:close';

/** Sends one holder's pending writes now; resolves when they are sent (or have failed). */
export type Flush = () => unknown;

interface CloseDetail {
  waitUntil?: (work: Promise<unknown>) => void;
}

const flushes = new Set<Flush>();
let installed = false;

/** Every pending write at once, then the document store's writes still on their way. */
export async function flushPendingWrites(): Promise<void> {
  await Promise.allSettled([...flushes].map((flush) => Promise.resolve().then(flush)));
  await waitForWrites().catch(() => undefined);
}

function install(): void {
  if (installed || typeof window === 'undefined') return;
  installed = true;
  window.addEventListener(CLOSE_EVENT, (event) => {
    const work = flushPendingWrites();
    const detail = (event as CustomEvent<CloseDetail | null>).detail;
    if (typeof detail?.waitUntil === 'function') detail.waitUntil(work);
  });
  window.addEventListener('pagehide', () => void flushPendingWrites());
}

/** Registers `flush` to run when the window closes; returns the function that removes it. */
export function onWindowClose(flush: Flush): () => void {
  install();
  flushes.add(flush);
  return () => flushes.delete(flush);
}
