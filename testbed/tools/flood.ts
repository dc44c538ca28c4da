// `make flood`: tells the flood sensor stand-in of `make run` to report a flood to the program's
// listener, as a Shelly flood sensor's local webhook does. The report carries the dev vehicle's
// webhook secret, read from the cloud stand-in as the dev account; it is never printed.
//
//   tsx tools/flood.ts --sensor http://ADDR:PORT --to APP_ADDR
import { readFile } from 'node:fs/promises';
import { parseArgs } from 'node:util';
import { signIn } from '../lib/authEmulator.js';
import { cloud } from '../lib/client.js';

const VID = 'v_devboat01';
const DEVICE = 'shellyflood-dev';

async function main(): Promise<void> {
  const { values } = parseArgs({ options: { sensor: { type: 'string' }, to: { type: 'string' } } });
  if (!values.sensor || !values.to) throw new Error('usage: flood.ts --sensor URL --to ADDR');
  const seed = JSON.parse(await readFile(new URL('../seed/dev.json', import.meta.url), 'utf8')) as {
    accounts: { email: string; password: string }[];
  };
  const account = seed.accounts[0];
  if (!account) throw new Error('the dev seed has no account');
  const s = await signIn(account.email, account.password);
  const secret = await cloud(`/api/webhooksecret?vid=${VID}`, { token: s.idToken });
  const k = secret.body?.secret;
  if (secret.status !== 200 || typeof k !== 'string')
    throw new Error(`no webhook secret (HTTP ${secret.status})`);
  const res = await fetch(`${values.sensor}/__testbed/send`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      to: values.to,
      kind: 'shelly',
      vid: VID,
      device: DEVICE,
      event: 'flood.alarm',
      k,
    }),
    signal: AbortSignal.timeout(20_000),
  });
  const answer = (await res.json()) as { status?: number; body?: string; error?: string };
  // The listener refuses a report until the program has handed it the vehicle's key.
  if (answer.status === 403)
    throw new Error(
      "the listener refused the report (HTTP 403): the program has not given it the vehicle's webhook secret yet",
    );
  if (!res.ok || answer.error || answer.status !== 200)
    throw new Error(
      `the listener did not take the report: ${answer.error ?? `HTTP ${answer.status} ${answer.body ?? ''}`}`,
    );
  console.log(`make flood: the sensor ${DEVICE} reported a flood to ${values.to}:3030`);
}

main().catch((e: unknown) => {
  console.error(`make flood: ${e instanceof Error ? e.message : String(e)}`);
  process.exit(1);
});
