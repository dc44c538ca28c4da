import { describe, expect, it, vi } from 'vitest';

const waitForWrites = vi.fn(() => Promise.resolve());
vi.mock('./docs', () => ({ waitForWrites }));
const { CLOSE_EVENT, onWindowClose } = await import('./windowClose');

function deferred() {
  let resolve: () => void = () => undefined;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

/** Dispatches the shell's close request; resolves with what the page asked it to wait for. */
function closeRequest(): Promise<unknown> {
  const waits: Promise<unknown>[] = [];
  window.dispatchEvent(
    new CustomEvent(CLOSE_EVENT, { detail: { waitUntil: (p: Promise<unknown>) => waits.push(p) } }),
  );
  expect(waits).toHaveLength(1);
  return waits[0] ?? Promise.resolve();
}

describe('the close request', () => {
  it('runs every registered flush at once; the wait ends after all of them and the store', async () => {
    const slow = deferred();
    const order: string[] = [];
    const stops = [
      onWindowClose(() => {
        order.push('vehicle');
        return slow.promise.then(() => order.push('vehicle sent'));
      }),
      onWindowClose(() => {
        order.push('history');
        throw new Error('a failing flush does not hold the others back');
      }),
    ];
    waitForWrites.mockImplementationOnce(async () => void order.push('store'));
    let done = false;
    const wait = closeRequest().then(() => (done = true));
    await Promise.resolve();
    await Promise.resolve();
    expect(order).toEqual(['vehicle', 'history']);
    expect(done).toBe(false);
    slow.resolve();
    await wait;
    expect(order).toEqual(['vehicle', 'history', 'vehicle sent', 'store']);
    stops.forEach((stop) => stop());
  });

  it('a removed flush does not run; pagehide starts the flushes without a wait', async () => {
    const kept = vi.fn();
    const removed = vi.fn();
    const stopKept = onWindowClose(kept);
    onWindowClose(removed)();
    window.dispatchEvent(new Event('pagehide'));
    await vi.waitFor(() => expect(kept).toHaveBeenCalledTimes(1));
    expect(removed).not.toHaveBeenCalled();
    stopKept();
  });
});
