// The text a call failed with: the message of the Error its promise rejected with (a promise
// that resolves, or rejects with anything else, fails the test).
import { expect } from 'vitest';

export async function rejectionMessage(p: Promise<unknown>): Promise<string> {
  let reason: unknown = undefined;
  try {
    await p;
  } catch (e) {
    reason = e;
  }
  expect(reason, 'the call rejects with an Error').toBeInstanceOf(Error);
  return (reason as Error).message;
}
