import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach } from 'vitest';
// The shared components' styles, as the page has them.
import '../ui/components.css';

// Tests may reach loopback only (the stand-ins); a fetch anywhere else is a fault in the
// test, so it fails at once instead of leaving the machine.
const realFetch = globalThis.fetch;

function isLoopback(hostname: string): boolean {
  return hostname === 'localhost' || hostname === '[::1]' || /^127\.\d+\.\d+\.\d+$/.test(hostname);
}

const loopbackOnlyFetch: typeof fetch = (input, init) => {
  const raw = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
  let url: URL;
  try {
    url = new URL(raw, 'http://127.0.0.1/');
  } catch {
    return realFetch(input, init);
  }
  if (!isLoopback(url.hostname)) {
    return Promise.reject(new TypeError(`tests may reach only loopback, not ${url.href}`));
  }
  return realFetch(input, init);
};

globalThis.fetch = loopbackOnlyFetch;

// Screen queries that wait (findBy…, waitFor) get the time a shared, busy machine needs for a
// render instead of the one-second default; a query that is meant to fail still fails, later.
configure({ asyncUtilTimeout: 10_000 });

afterEach(() => {
  cleanup();
  if (globalThis.fetch === realFetch) globalThis.fetch = loopbackOnlyFetch;
});
