import { afterEach, describe, expect, it, vi } from 'vitest';
import { DocError } from './docs';
import { syncUserProfile } from './dataOwner';
import { onWindowEvent } from './windowEvents';

const store = vi.hoisted(() => ({
  failures: [] as Error[],
  merged: [] as unknown[],
  signedIn: 'u1' as string | null,
}));

vi.mock('./docs', async (original) => ({
  ...(await original<typeof import('./docs')>()),
  getDocument: async () => {
    const failure = store.failures.shift();
    if (failure) throw failure;
    return null;
  },
  mergeDocument: async (_path: unknown, data: unknown) => {
    store.merged.push(data);
  },
}));
vi.mock('./auth', () => ({ currentUser: () => (store.signedIn ? { uid: store.signedIn } : null) }));

const user = { uid: 'u1', email: 'A@B.test', displayName: null };

function banner(): string[] {
  const seen: string[] = [];
  stops.push(onWindowEvent('cloud_sync_error', (m) => seen.push(m)));
  return seen;
}
let stops: (() => void)[] = [];
afterEach(() => {
  for (const stop of stops) stop();
  stops = [];
  store.failures = [];
  store.merged = [];
  store.signedIn = 'u1';
});

const unavailable = () => new DocError('the client is offline', 'unavailable');

describe('syncUserProfile after a passing failure', () => {
  it.each([
    ['one passing failure: written, nothing shown', [unavailable()], 1, []],
    [
      'passing failures on every try: shown once',
      [unavailable(), unavailable(), unavailable()],
      0,
      ['Account sync failed: the client is offline'],
    ],
    [
      'a refusal: shown at once, not tried again',
      [new DocError('Missing or insufficient permissions.', 'permission-denied'), unavailable()],
      0,
      ['Account sync failed: Missing or insufficient permissions.'],
    ],
  ])('%s', async (_name, failures, writes, shown) => {
    store.failures = [...failures];
    const seen = banner();
    await syncUserProfile(user, [0, 0]);
    expect(store.merged).toHaveLength(writes);
    expect(seen).toEqual(shown);
  });

  it('gives up quietly when another user signed in meanwhile', async () => {
    store.failures = [unavailable()];
    store.signedIn = 'u2';
    const seen = banner();
    await syncUserProfile(user, [0]);
    expect([store.merged, seen]).toEqual([[], []]);
  });
});
