// Prints the --e2e-args of the cloud sync suite: the dev account and vehicle from the seed that
// the run loads into its own stand-in set, and where that set's Firestore stand-in listens.
import { readFileSync } from 'node:fs';

const seed = JSON.parse(
  readFileSync(new URL('../../../testbed/seed/dev.json', import.meta.url), 'utf8'),
);
const account = seed.accounts[0];
const vid = Object.keys(seed.documents)
  .filter((p) => p.startsWith('vehicles/'))
  .map((p) => p.slice('vehicles/'.length))
  .find((id) => seed.documents[`vehicles/${id}`].allowedUsers?.includes(account.uid));

console.log(
  JSON.stringify({
    email: account.email,
    password: account.password,
    uid: account.uid,
    vid,
    vesselName: seed.documents[`vehicles/${vid}`].lt_vessel_name,
    firestore: `http://${process.env.FIRESTORE_EMULATOR_HOST ?? '127.0.0.1:8080'}`,
    projectId: 'demo-berthlark',
  }),
);
