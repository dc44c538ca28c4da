// Loads a named seed set (seed/<name>.json) into running stand-ins: accounts with fixed ids, then
// whole documents written past the rules. Running it again gives the same state.
import { readFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { AuthError, ownerCreate, ownerDelete } from '../lib/authEmulator.js';
import { patchDoc, type Fields } from '../lib/firestoreRest.js';

interface SeedAccount {
  uid: string;
  email: string;
  password: string;
  displayName?: string;
  emailVerified?: boolean;
}

interface SeedSet {
  /** A set this one builds on: its accounts and documents first, this set's laid over them. */
  extends?: string;
  accounts?: SeedAccount[];
  documents?: Record<string, Fields>;
  message?: string;
}

export async function loadSeed(name: string, seen: string[] = []): Promise<SeedSet> {
  if (!/^[a-z0-9-]+$/.test(name)) throw new Error(`not a seed name: ${name}`);
  if (seen.includes(name))
    throw new Error(`seed sets extend each other: ${[...seen, name].join(' → ')}`);
  const file = fileURLToPath(new URL(`./${name}.json`, import.meta.url));
  const set = JSON.parse(await readFile(file, 'utf8')) as SeedSet;
  if (!set.extends) return set;
  const base = await loadSeed(set.extends, [...seen, name]);
  // A document both sets name keeps the base's fields that this set leaves out.
  const documents = { ...base.documents };
  for (const [path, data] of Object.entries(set.documents ?? {}))
    documents[path] = { ...documents[path], ...data };
  const uids = new Set((set.accounts ?? []).map((a) => a.uid));
  return {
    accounts: [...(base.accounts ?? []).filter((a) => !uids.has(a.uid)), ...(set.accounts ?? [])],
    documents,
    message: set.message ?? base.message,
  };
}

/**
 * A top-level field whose value is "$now" is written as the time of the write in ms: a state
 * the app reads as a live report must not be a year old on the day the set is loaded.
 */
export function stamped(data: Fields, now: number): Fields {
  const out: Fields = {};
  for (const [key, value] of Object.entries(data)) out[key] = value === NOW ? now : value;
  return out;
}
const NOW = '$now';

export async function applySeed(set: SeedSet): Promise<void> {
  for (const a of set.accounts ?? []) {
    try {
      await ownerDelete(a.uid);
    } catch (e) {
      if (!(e instanceof AuthError && /USER_NOT_FOUND/.test(e.message))) throw e;
    }
    await ownerCreate({
      localId: a.uid,
      email: a.email,
      password: a.password,
      displayName: a.displayName,
      emailVerified: a.emailVerified,
    });
  }
  for (const [path, data] of Object.entries(set.documents ?? {})) {
    const r = await patchDoc(path, stamped(data, Date.now()), 'owner', { replace: true });
    if (r.status !== 200) throw new Error(`writing ${path}: HTTP ${r.status} ${r.error ?? ''}`);
  }
}

const name = process.argv[2];
if (!name) {
  console.error('usage: testbed/seed/load NAME   (the set in testbed/seed/NAME.json)');
  process.exit(64);
}
try {
  const set = await loadSeed(name);
  await applySeed(set);
  if (set.message) console.log(set.message);
} catch (e) {
  console.error(
    `testbed: seeding "${name}" failed: ${e instanceof Error ? e.message : String(e)} (are the stand-ins running? testbed/start)`,
  );
  process.exit(1);
}
