// The cloud sync in the real program on the local deployment: the page's build of the Firebase
// SDK against the Auth and Firestore stand-ins of this run's set (seeded with the dev account),
// its document channel on long polling from berthlark://localhost.
//
// --e2e-args: {email, password, uid, vid, vesselName, firestore, projectId}: the seeded dev
// account, its vehicle and that vehicle's name, and the Firestore stand-in's base address.
import { createElement, useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import { currentUser, getIdToken, onUser } from '../../../src/core/auth';
import { CloudConfigSync } from '../../../src/core/CloudConfigSync';
import { getItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { useCloudConfig, type CloudConfig } from '../../../src/core/useCloudConfig';
import { args, equal, ok, takeOverPage, test, until } from '../../harness';

interface Args {
  email: string;
  password: string;
  uid: string;
  vid: string;
  vesselName: string;
  firestore: string;
  projectId: string;
}

const a = args<Args>();

const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (e) => {
  violations.push(`${e.violatedDirective} ${e.blockedURI}`);
});

function mount(): HTMLElement {
  const el = document.createElement('div');
  document.body.append(el);
  return el;
}

let seenUid: string | null = null;
onUser((user) => {
  seenUid = user?.uid ?? null;
});

test('the dev account signs in, and auth.ts reports it with an ID token', async () => {
  // The page's own app would take the sign-in for a new data owner, wipe and reload the page.
  await takeOverPage();
  // A fresh profile: whatever an earlier run left must not decide what this one sees.
  localStorage.clear();
  const uid = await signInWithPassword(a.email, a.password);
  equal(uid, a.uid, 'signed-in uid');
  await until(() => seenUid === a.uid, 'onUser to report the user');
  equal(currentUser()?.email, a.email, 'currentUser().email');
  const token = await getIdToken();
  ok(typeof token === 'string' && token.split('.').length === 3, 'getIdToken() gives a token');
});

let latest: CloudConfig | null = null;
function Probe() {
  const config = useCloudConfig(a.vid);
  useEffect(() => {
    latest = config;
  });
  return null;
}

test(
  'useCloudConfig delivers the dev vehicle and its document',
  async () => {
    createRoot(mount()).render(createElement(Probe));
    await until(() => latest?.cloudVehiclesLoaded === true, 'the vehicle list', 60_000);
    const ids = latest?.cloudVehicles.map((v) => v.id) ?? [];
    ok(ids.includes(a.vid), `the list lacks ${a.vid}: ${JSON.stringify(ids)}`);
    await until(() => latest?.configVid === a.vid, 'the vehicle document', 60_000);
    equal(latest?.activeVehicleConfig?.lt_vessel_name, a.vesselName, 'lt_vessel_name');
    ok(latest?.userConfig !== null, 'the users document arrived');
  },
  { timeoutMs: 40000 },
);

test(
  'CloudConfigSync opens the vehicle and applies its document to the profile',
  async () => {
    createRoot(mount()).render(createElement(CloudConfigSync));
    await until(() => getItem('lt_active_vehicle_id') === a.vid, 'the start-up choice', 60_000);
    await until(() => getItem('lt_vessel_name') === a.vesselName, 'the applied name', 60_000);
    await until(() => getItem('lt_is_owner') === '1', 'the owner flag', 60_000);
  },
  { timeoutMs: 60000 },
);

test(
  // Live, or at the sync's check every 12 s: either way by itself, with nothing reloaded; the
  // wait is only a backstop, as a busy machine may take longer than the check's period.
  'a change made over REST reaches the local profile by itself',
  async () => {
    const name = `Renamed ${Date.now()}`;
    const url =
      `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/vehicles/${a.vid}` +
      '?updateMask.fieldPaths=lt_vessel_name';
    const r = await fetch(url, {
      method: 'PATCH',
      headers: { Authorization: 'Bearer owner', 'Content-Type': 'application/json' },
      body: JSON.stringify({ fields: { lt_vessel_name: { stringValue: name } } }),
    });
    equal(r.status, 200, 'REST status');
    await until(() => getItem('lt_vessel_name') === name, 'the new name in the profile', 60_000);
  },
  { timeoutMs: 90_000 },
);

test('the document channel is WebChannel with long polling (no streamed back channel)', () => {
  const backChannel = performance
    .getEntriesByType('resource')
    .map((e) => new URL(e.name))
    .filter(
      (u) =>
        u.origin === a.firestore &&
        u.pathname === '/google.firestore.v1.Firestore/Listen/channel' &&
        u.searchParams.get('RID') === 'rpc',
    );
  ok(backChannel.length > 1, `${backChannel.length} back-channel requests`);
  // CI=1 turns chunked streaming off: each answer ends the request and the next one polls.
  const streamed = backChannel.filter((u) => u.searchParams.get('CI') !== '1');
  equal(streamed.length, 0, 'back-channel requests without CI=1');
});

test('nothing broke the page policy', () => {
  equal(violations.length, 0, `violations: ${violations.join(', ')}`);
});
