// The cloud stand-in for the *.cloud.test.ts suites: it must already be running (testbed/start).
// Every test starts from a reset of it and of the emulators; `signIn` makes a real account
// whose ID token the front end's cloud calls then carry.
import { beforeAll, beforeEach } from 'vitest';
import * as testbed from 'testbed/lib/client';
import { CLOUD_BASE } from 'testbed/lib/endpoints';
import { DEFAULT_WORKER_URL } from '../../bridge/workerBase';
import { setIdTokenSource } from '../cloudAuth';

export { testbed };

export function setupCloudStandIn(): void {
  beforeAll(async () => {
    // The front end's default base must be the stand-in, or calls would go elsewhere.
    if (DEFAULT_WORKER_URL !== CLOUD_BASE) {
      throw new Error(
        `the deployment's cloud base ${DEFAULT_WORKER_URL} is not the stand-in ${CLOUD_BASE}`,
      );
    }
    try {
      await testbed.cloud('/__testbed/health', { timeoutMs: 3000 });
    } catch {
      throw new Error(`no cloud stand-in at ${CLOUD_BASE}: run these suites with the testbed up`);
    }
  });
  beforeEach(async () => {
    await testbed.reset({ emulators: true });
  });
}

/** A new account, registered as the signed-in user's token source. */
export async function signIn(): Promise<testbed.TestUser> {
  const user = await testbed.createUser();
  setIdTokenSource(() => user.idToken);
  return user;
}

/** The request log once `done` holds for it (polled; fails after `timeoutMs`). */
export async function waitForRequests(
  done: (log: testbed.LoggedRequest[]) => boolean,
  timeoutMs = 5000,
): Promise<testbed.LoggedRequest[]> {
  const until = Date.now() + timeoutMs;
  for (;;) {
    const log = await testbed.requests();
    if (done(log)) return log;
    if (Date.now() > until)
      throw new Error(`the expected requests did not arrive: ${JSON.stringify(log)}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Only the calls of the front end, not the control API's own. */
export function apiCalls(log: testbed.LoggedRequest[], path: string): testbed.LoggedRequest[] {
  return log.filter((r) => r.path === path);
}
