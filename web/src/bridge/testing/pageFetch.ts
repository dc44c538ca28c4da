// A recording stand-in for the page's own fetch. A reply of HANG keeps the request open until
// its signal aborts, then rejects with the signal's reason, as fetch does.
import { afterEach, vi, type Mock } from 'vitest';
import { HANG } from './fakeShell';

export type PageFetchReply = Response | typeof HANG | Error;
export type PageFetch = Mock<(url: string, init?: RequestInit) => Promise<Response>>;

const original = globalThis.fetch;

/** Replaces the page's fetch for the current test; `reply` may depend on the request. */
export function stubPageFetch(
  reply: PageFetchReply | ((url: string, init?: RequestInit) => PageFetchReply) = () =>
    new Response(''),
): PageFetch {
  const fn: PageFetch = vi.fn((url: string, init?: RequestInit) => {
    const r = typeof reply === 'function' ? reply(url, init) : reply;
    if (r instanceof Error) return Promise.reject(r);
    if (r !== HANG) return Promise.resolve(r);
    return new Promise<Response>((_, reject) => {
      const signal = init?.signal;
      if (signal?.aborted) reject(signal.reason);
      signal?.addEventListener('abort', () => reject(signal.reason), { once: true });
    });
  });
  globalThis.fetch = fn as unknown as typeof fetch;
  return fn;
}

afterEach(() => {
  globalThis.fetch = original;
});
