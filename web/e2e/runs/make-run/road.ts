// The main road of `make run`, driven as a user drives it: run by scripts/make-run in the
// program's place, so it meets the very set-up `make run` makes (the pair, the private profile
// and keyring, the seeded vehicle, the hub, gateway and sensor stand-ins). It signs in with the
// seeded account, opens "Water", starts a Normal Run through the hub, reports a flood with
// `make flood`'s own command and sees the valve closed with the notice. Exit 0 when all held.
//
//   node --import tsx road.ts PROGRAM
import { spawn, spawnSync } from 'node:child_process';
import { chmodSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { freePort } from '../../runner/drive.js';
import {
  heardSiren,
  INSTALL_RECORDER,
  READ_RECORDER,
  type RecordedContext,
} from '../../runner/audioRecorder.js';
import { Page, until } from '../../runner/page.js';
import { WebDriver, type Session } from '../../runner/webdriver.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../../..');
const HUB_CONTROL = 'http://127.0.0.1:8723';
const CLOUD = process.env.BERTHLARK_CLOUD_BASE ?? 'http://127.0.0.1:8787';
const VALVE_ID = '7E3F1A2B004B1200';
const FLOOD_NOTICE =
  'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.';

/** Whether the program has been given the vehicle's webhook secret by the cloud stand-in. */
async function secretFetched(): Promise<boolean> {
  const r = await fetch(`${CLOUD}/__testbed/requests`);
  const { requests } = (await r.json()) as {
    requests: { method: string; path: string; status: number; uid: string | null }[];
  };
  return requests.some(
    (x) => x.method === 'GET' && x.path === '/api/webhooksecret' && x.status === 200 && x.uid,
  );
}

async function valvePosts(): Promise<{ body: { action?: string; devId?: string } | null }[]> {
  const r = await fetch(`${HUB_CONTROL}/__testbed/requests`);
  const { requests } = (await r.json()) as {
    requests: { method: string; path: string; body: { action?: string; devId?: string } | null }[];
  };
  return requests.filter((x) => x.method === 'POST' && x.path === '/api/hub/linktap/valve');
}

function step(n: number, what: string): void {
  console.log(`road: ${n}. ${what}`);
}

async function main(program: string): Promise<void> {
  const seed = JSON.parse(readFileSync(join(root, 'testbed/seed/dev.json'), 'utf8')) as {
    accounts: { email: string; password: string }[];
  };
  const account = seed.accounts[0];
  if (!account) throw new Error('the dev seed has no account');
  const port = await freePort();
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const state = process.env.MAKE_RUN_DIR ?? join(root, 'build/run');
  const wrapper = join(state, 'program');
  writeFileSync(wrapper, `#!/bin/sh\nexec "${program}" "$@" 2>>"${state}/logs/program.stderr"\n`);
  chmodSync(wrapper, 0o755);
  try {
    const driver = new WebDriver(`http://127.0.0.1:${port}`);
    await driver.ready(120_000);
    const session = await driver.session({
      'webkitgtk:browserOptions': { binary: wrapper, args: ['--automation'] },
    });
    const page = new Page(session);
    try {
      await road(page, session, account);
    } catch (e) {
      const text = await page.bodyText().catch(() => '');
      writeFileSync(
        join(process.env.MAKE_RUN_DIR ?? join(root, 'build/run'), 'logs/screen.txt'),
        text,
      );
      throw e;
    }
  } finally {
    driverProc.kill();
  }
}

async function road(
  page: Page,
  session: Session,
  account: { email: string; password: string },
): Promise<void> {
  step(1, 'sign in with the seeded account');
  await page.waitText('Berthlark Login', 240_000);
  await page.fillField('Email', account.email);
  await page.fillField('Password', account.password);
  await page.clickText('Sign In', { selector: 'button' });
  await until('the header after the sign-in', () => page.find('BERTHLARK', 'header h1'));
  await until(
    "the seeded vehicle's gateway in the profile",
    async () => (await page.storage('lt_gateway_ip')) === '10.213.0.7',
  );
  // The listener's key is handed over at a settings change after the secret has arrived (the
  // Water page makes one as it opens), so the page is opened once the program has it.
  await until('the webhook secret fetched after the sign-in', secretFetched);

  step(2, '"Vessel", "Water": the seeded valve, closed and connected');
  await page.clickText('Vessel');
  await page.clickText('Water');
  await page.waitText('Fresh Water Systems');
  // The valve came by sync: its gateway is read directly once the synced data is applied.
  await page.waitTexts(['Fresh water', 'CLOSED (SECURE)', 'LOCAL CONNECTED']);

  step(3, '"START NORMAL RUN" opens it through the hub');
  await page.clickText('▶ START NORMAL RUN', { selector: 'button' });
  await until('the open at the hub', async () =>
    (await valvePosts()).some((p) => p.body?.devId === VALVE_ID && p.body.action === 'open'),
  );
  await page.waitText('OPEN (WATERING)', 60_000);

  step(4, '`make flood` closes it, with the siren and the notice');
  const recorder = await page.run(INSTALL_RECORDER);
  if (recorder !== 'installed') throw new Error(`the audio recorder: ${String(recorder)}`);
  const flood = spawnSync(join(root, 'scripts/make-run'), ['--flood'], { encoding: 'utf8' });
  if (flood.status !== 0) throw new Error(flood.stderr.trim() || `make flood: ${flood.status}`);
  await until('the close at the hub', async () =>
    (await valvePosts()).some((p) => p.body?.devId === VALVE_ID && p.body.action === 'close'),
  );
  await page.waitTexts(['Flood Detected!', FLOOD_NOTICE, 'CLOSED (SECURE)']);
  await until('the siren', async () =>
    heardSiren(await page.run<RecordedContext[] | null>(READ_RECORDER)),
  );
  console.log('road: ok');
  await session.close().catch(() => undefined);
}

main(process.argv[2] ?? '').catch((e: unknown) => {
  console.error(`road: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
