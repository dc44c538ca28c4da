// The dev seed (testbed/seed/dev.json) as the runs meet it: its accounts, the dev boat, and
// signing in on the login screen as dev@berthlark.test.
import { readFileSync } from 'node:fs';
import { STEP_WAIT_MS, until, type Page } from './page.js';
import type { Step } from './program.js';

export interface SeedAccount {
  uid: string;
  email: string;
  password: string;
}

interface SeedSet {
  accounts: SeedAccount[];
  documents: Record<string, Record<string, unknown>>;
}

const readSeed = (name: string) =>
  JSON.parse(
    readFileSync(new URL(`../../../testbed/seed/${name}.json`, import.meta.url), 'utf8'),
  ) as SeedSet;

export const DEV_SEED = readSeed('dev');
/** The crew set (testbed/seed/crew.json): the dev set and a monitor of the dev boat. */
const CREW_SEED = readSeed('crew');

export function seedAccount(email: string): SeedAccount {
  const a = [...DEV_SEED.accounts, ...CREW_SEED.accounts].find((x) => x.email === email);
  if (!a) throw new Error(`no seed set has ${email}`);
  return a;
}

export const DEV = seedAccount('dev@berthlark.test');
/** The dev account's boat, active after it signs in. */
export const DEV_VID = 'v_devboat01';

/** Signs in on the login screen as DEV and waits until the dev boat is the active vehicle. */
export async function signInAsDev(page: Page): Promise<void> {
  // Twice a step's wait: the login screen is the first page the program shows.
  await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
  await page.fillField('Email', DEV.email);
  await page.fillField('Password', DEV.password);
  await page.clickText('Sign In', { selector: 'button' });
  await until(
    'the dev boat active',
    async () => (await page.storage('lt_active_vehicle_id')) === DEV_VID,
  );
}

/** The first step of a run that starts signed out. */
export function signInAsDevStep<W extends { page: Page }>(): Step<W> {
  return { title: 'Sign in as dev@berthlark.test', run: ({ page }) => signInAsDev(page) };
}
