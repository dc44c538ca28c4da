// Shared by the document-rule suites: each case is one request as one user, judged by its HTTP
// status, against a set reset to the rules on disk with a fresh user for every part played.
import { createUser, reloadRules, reset, type TestUser } from '../lib/client.js';
import { requireSet } from './helpers.js';

export interface RuleCase<W extends string, C> {
  name: string;
  as: W;
  act: (c: C) => Promise<number>;
  expect: number;
}

export const status = async (p: Promise<{ status: number }>) => (await p).status;

/**
 * Clears the set's emulators, loads the rules again and makes a user for each part: those in
 * VERIFIED with a confirmed address, those in UNCONFIRMED without.
 */
export async function ruleUsers<V extends string, U extends string = never>(
  verified: readonly V[],
  unconfirmed: readonly U[] = [],
): Promise<Record<V | U, TestUser>> {
  await requireSet();
  await reset({ emulators: true });
  await reloadRules();
  const made = await Promise.all([
    ...verified.map(() => createUser({ verified: true })),
    ...unconfirmed.map(() => createUser()),
  ]);
  return Object.fromEntries(
    [...verified, ...unconfirmed].map((w, i) => [w, made[i] as TestUser]),
  ) as Record<V | U, TestUser>;
}
