// More of the app root in the real program on the local deployment, at this run's stand-ins:
// the page shell as served, the demo link while signed in, a confirmed sign-in's welcome request
// and users/{uid} profile, a social member who is then shared a vehicle, and a federated sign-in
// still pending. Accounts are made at the Auth stand-in with its admin credential; documents are
// read and seeded past the rules (`Bearer owner`).
//
// --e2e-args: the cloud sync suite's {email, password, uid, firestore, projectId}. The suite
// prints "welcome-check confirmed=<uid> held=<uid>" for the runner, which then reads the cloud
// stand-in's request log (its control API answers no page).
import { createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { currentUser } from '../../../src/core/auth';
import { markFederatedPending } from '../../../src/account/federated';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { onWindowEvent } from '../../../src/core/windowEvents';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { vehicleListAnswered } from '../../../src/core/testing/serverAnswered';
import { MANIFEST_FIELDS } from '../../../src/test/manifestFields';
import {
  args,
  equal,
  note,
  ok,
  present,
  same,
  sleep,
  takeOverPage,
  test,
  until,
} from '../../harness';

interface Args {
  email: string;
  password: string;
  uid: string;
  firestore: string;
  projectId: string;
}

const a = args<Args>();
const AUTH = 'http://127.0.0.1:9099/identitytoolkit.googleapis.com/v1';
const DEMO_UID = 'demo-user-0001';
const OWNER = { Authorization: 'Bearer owner', 'Content-Type': 'application/json' };

let reloads = 0;
let root: Root | null = null;

async function authAdmin<T>(path: string, body: unknown): Promise<T> {
  const r = await fetch(`${AUTH}/projects/${a.projectId}/${path}`, {
    method: 'POST',
    headers: OWNER,
    body: JSON.stringify(body),
  });
  if (!r.ok) throw new Error(`Auth ${path}: HTTP ${r.status}`);
  return (await r.json()) as T;
}

// A new account whose address is already confirmed.
async function newAccount(): Promise<{ uid: string; email: string; password: string }> {
  const email = `e2e-${crypto.randomUUID().slice(0, 12)}@berthlark.test`;
  const password = crypto.randomUUID();
  const { localId } = await authAdmin<{ localId: string }>('accounts', {
    email,
    password,
    emailVerified: true,
  });
  return { uid: localId, email, password };
}

async function lastLogins(uids: string[]): Promise<(string | null)[]> {
  const { users = [] } = await authAdmin<{ users?: { localId: string; lastLoginAt?: string }[] }>(
    'accounts:lookup',
    { localId: uids },
  );
  return uids.map((id) => users.find((u) => u.localId === id)?.lastLoginAt ?? null);
}

const docUrl = (path: string) =>
  `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/${path}`;

type RestFields = Record<string, { stringValue?: string; integerValue?: string }>;

async function readDoc(path: string): Promise<RestFields | null> {
  const r = await fetch(docUrl(path), { headers: OWNER });
  if (r.status === 404) return null;
  if (!r.ok) throw new Error(`reading ${path}: HTTP ${r.status}`);
  return ((await r.json()) as { fields?: RestFields }).fields ?? {};
}

function byText(selector: string, text: string): HTMLElement | undefined {
  return [...document.querySelectorAll<HTMLElement>(selector)].find((e) =>
    e.textContent?.includes(text),
  );
}

const tabLabels = () =>
  [...document.querySelectorAll('nav[aria-label="Views"] button')].map((b) => b.textContent);

// A fresh root for `account`, signed in (unless it already is) on an empty profile before the
// root mounts. `owner` is recorded as the data owner first, so that the root keeps the profile
// instead of wiping it and reloading.
async function mountRoot(
  search: string,
  account: { email: string; password: string },
  owner: string,
  before: () => void = () => undefined,
): Promise<void> {
  root?.unmount();
  root = null;
  // The new account signs in over the old one, with no sign-out between: the Auth client
  // re-reads its stored user every 800 ms to follow other pages, and a re-read that straddles a
  // sign-out and the next sign-in can sign the new user out again a moment later.
  const switching = currentUser()?.email !== account.email;
  localStorage.clear();
  sessionStorage.clear();
  setItem('lt_data_owner_uid', owner);
  before();
  if (switching) await signInWithPassword(account.email, account.password);
  window.history.replaceState(null, '', `${window.location.pathname}${search}`);
  const el = document.createElement('div');
  document.body.append(el);
  root = createRoot(el);
  root.render(
    createElement(AppRoot, {
      reload: () => {
        reloads += 1;
      },
    }),
  );
}

test('the page shell as served', async () => {
  const meta = (name: string) =>
    document.querySelector<HTMLMetaElement>(`meta[name="${name}"]`)?.content;
  same(
    [document.documentElement.lang, document.title, document.characterSet],
    ['en', 'Berthlark', 'UTF-8'],
    'lang, title and character set',
  );
  equal(meta('theme-color'), '#f4f7f5', 'theme colour');
  equal(
    meta('viewport'),
    'width=device-width, initial-scale=1.0, viewport-fit=cover, maximum-scale=1.0, user-scalable=no',
    'viewport',
  );
  equal(document.querySelectorAll('#root').length, 1, 'elements #root');
  const vars = getComputedStyle(document.documentElement);
  same(
    [vars.getPropertyValue('--accent-red').trim(), vars.getPropertyValue('--border-radius').trim()],
    ['#b3271b', '16px'],
    '--accent-red and --border-radius',
  );
  equal(getComputedStyle(document.body).backgroundColor, 'rgb(10, 15, 29)', 'body background');
  const rootEl = present(document.getElementById('root'), '#root');
  equal(
    getComputedStyle(rootEl).backgroundColor,
    'rgb(244, 247, 245)',
    'the light scheme on #root',
  );

  const icon = present(document.querySelector<HTMLLinkElement>('link[rel="icon"]'), 'the icon');
  equal(icon.href, `${window.location.origin}/app_icon.jpg`, 'the icon address');
  const served = await fetch(icon.href);
  same([served.status, served.headers.get('content-type')], [200, 'image/jpeg'], 'the icon');

  const link = present(document.querySelector<HTMLLinkElement>('link[rel="manifest"]'), 'link');
  const manifest: unknown = await (await fetch(link.href)).json();
  same(manifest, MANIFEST_FIELDS, 'the served manifest');
});

test(
  '?demo=1 while signed in loses only that parameter, and nobody signs in again',
  async () => {
    await takeOverPage();
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    const before = await lastLogins([a.uid, DEMO_UID]);
    await mountRoot('?view=crew&demo=1&x=1#frag', a, a.uid);
    await until(() => !window.location.search.includes('demo'), 'the demo parameter to go', 60_000);
    same([window.location.search, window.location.hash], ['?view=crew&x=1', '#frag'], 'address');
    await sleep(1000);
    equal(currentUser()?.uid, a.uid, 'the signed-in user');
    same(await lastLogins([a.uid, DEMO_UID]), before, 'last sign-ins of the dev and demo accounts');
    equal(reloads, 0, 'reloads');
  },
  // Its waits are up to a minute each on a loaded machine.
  { timeoutMs: 120_000 },
);

let confirmed: { uid: string; email: string; password: string } | null = null;
let signedInAt = 0;

test(
  'a confirmed sign-in writes users/{uid} with email, lastLoginAt and createdAt',
  async () => {
    const user = await newAccount();
    confirmed = user;
    signedInAt = Date.now();
    const banner: string[] = [];
    const stopBanner = onWindowEvent('cloud_sync_error', (m) => banner.push(m));
    await mountRoot('', user, user.uid);
    equal(currentUser()?.uid, user.uid, 'signed-in uid');
    await until(
      () => byText('p', "You're signed in. How do you want to start?") !== undefined,
      'the start choices',
      60_000,
    );
    let profile: RestFields | null = null;
    const end = Date.now() + 60_000;
    while (!profile && Date.now() < end) {
      profile = await readDoc(`users/${user.uid}`);
      if (!profile) await sleep(200);
    }
    stopBanner();
    const p = present(profile, `users/${user.uid} (the banner said: ${JSON.stringify(banner)})`);
    equal(p.email?.stringValue, user.email, 'email');
    for (const field of ['lastLoginAt', 'createdAt']) {
      const at = Number(p[field]?.integerValue);
      ok(
        at >= signedInAt - 60000 && at <= Date.now() + 60000,
        `${field} is the sign-in time: ${at}`,
      );
    }
  },
  // Its waits are up to a minute each on a loaded machine.
  { timeoutMs: 120_000 },
);

test(
  'a social member who is then shared a vehicle leaves the mode',
  async () => {
    const user = present(confirmed, 'the confirmed account');
    present(byText('button', 'Social Member'), 'the Social Member choice').click();
    await until(() => tabLabels().length > 0, 'the main layout');
    equal(getItem('lt_social_member'), '1', 'lt_social_member');
    same(tabLabels(), ['🧭Social', '🗺️Trip Planner'], 'the tab bar of a social member');

    const stopList = await vehicleListAnswered(user.uid);
    const vid = `v_e2e${crypto.randomUUID().slice(0, 8).replace(/-/g, '')}`;
    const r = await fetch(docUrl(`vehicles/${vid}`), {
      method: 'PATCH',
      headers: OWNER,
      body: JSON.stringify({
        fields: {
          owner: { stringValue: a.uid },
          allowedUsers: {
            arrayValue: { values: [{ stringValue: a.uid }, { stringValue: user.uid }] },
          },
          lt_vessel_name: { stringValue: 'Shared Sloop' },
        },
      }),
    });
    equal(r.status, 200, 'seeding the vehicle');
    await until(() => getItem('lt_social_member') === null, 'lt_social_member to go', 60_000);
    equal(getItem('lt_active_vehicle_id'), vid, 'the active vehicle');
    await until(() => tabLabels().includes('📊Vessel'), 'the full tab bar');
    stopList();
  },
  // Room for its own waits, which the default 15 s would cut short on a loaded machine.
  { timeoutMs: 120_000 },
);

test('a pending federated sign-in keeps the sign-in screen and writes nothing', async () => {
  const user = await newAccount();
  const previous = present(confirmed, 'the confirmed account').uid;
  // A vehicle and a device from an earlier run: a sync of the held user's empty vehicle list
  // would prune them.
  const vid = 'v_heldlocal';
  const seeded = {
    lt_vehicles: JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Kept' } } }),
    lt_active_vehicle_id: vid,
    lt_devices: JSON.stringify([{ id: 'tqm_sh_held00001', type: 'shelly_sensor', name: 'Bilge' }]),
    lt_vessel_name: 'Kept',
  };
  await mountRoot('', user, previous, () => {
    for (const [key, value] of Object.entries(seeded)) setItem(key, value);
    markFederatedPending();
  });
  equal(currentUser()?.uid, user.uid, 'signed-in uid');
  await sleep(3000);
  ok(byText('p', 'Sign in to access your vehicles.') !== undefined, 'the sign-in screen');
  ok(byText('p', "You're signed in.") === undefined, 'no start choices');
  same([getItem('lt_data_owner_uid'), reloads], [previous, 0], 'the owner and reloads (no wipe)');
  same(
    Object.keys(seeded).map((key) => getItem(key)),
    Object.values(seeded),
    'the local vehicle, the active id, the device and the profile',
  );
  ok(byText('[role="alert"]', 'Cloud sync') === undefined, 'no sync banner');
  equal(await readDoc(`users/${user.uid}`), null, `users/${user.uid}`);
  equal(await readDoc(`vehicles/${vid}`), null, `vehicles/${vid}`);
  note(`welcome-check confirmed=${previous} held=${user.uid}`);
});
