// The social road: the dev account shares its boat with the seed's mate from Settings → "Crew
// Sharing"; the mate claims the invitation with their own token under the document rules, in the
// batch that accepts it (as their computer would), and the owner's screen follows without a reload;
// "Revoke" takes them off again. Then the mate's own side on the Account page: an invitation
// accepted, a number confirmed, the boat muted and left. Last, friends, the two accounts taking
// turns on this computer: the dev boat befriends the mate's own boat by its pairing code and asks
// for an anchor watch, which the mate accepts, shares its position, and publishes a float plan that
// the mate reads until its share is deleted; each account gets its boat back on signing in again.
// Each step is one case; the documents, the cloud's log and the absence of a paused sync are
// checked beside the screen.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { sleep, type Run } from '../../runner/context.js';
import {
  DEV,
  DEV_VID as VID,
  seedAccount,
  signInAsDev,
  type SeedAccount,
} from '../../runner/devSeed.js';
import { mapPixels, pixelInBox } from '../../runner/mapPixels.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import { isElement, type Session } from '../../runner/webdriver.js';
import { ownerLookup, signIn } from 'testbed/lib/authEmulator.js';
import {
  cloud,
  createUser,
  outbox,
  readDoc,
  requests,
  seedDoc,
  setPairingCode,
  type TestUser,
} from 'testbed/lib/client.js';
import { commitDocs, deleteDoc, getDoc, patchDoc, runQuery } from 'testbed/lib/firestoreRest.js';

const MATE = seedAccount('mate@berthlark.test');
const BOAT = `vehicles/${VID}`;
const INVITE_TTL_MS = 2_592_000_000;
const CREATED = 'Invite created — share the message below with your friend.';
const MATE_ROW = `${MATE.email} — Monitor & Control`;
// The mate's member row (their invite's row says "(pending)" after the same words).
const MEMBER_ROW_SCRIPT = `const row = [...document.querySelectorAll('li')].find((l) =>
  l.innerText.includes(arguments[0]) && !l.innerText.includes('(pending)'));`;
const isMemberRow = (r: string) => r.startsWith(MATE_ROW) && !r.includes('(pending)');

interface World {
  session: Session;
  page: Page;
  inviteId?: string;
  /** For the screenshots. */
  run?: Run;
}

const show = (v: unknown) => JSON.stringify(v);

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

/** The lines of "People With Access" as shown. */
async function accessRows(page: Page): Promise<string[]> {
  return page.run<string[]>(
    `const card = [...document.querySelectorAll('.glass-card')].find((c) => c.textContent.includes('People With Access'));
     return card ? [...card.querySelectorAll('li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim()) : [];`,
  );
}

async function waitRow(page: Page, what: string, ok: (rows: string[]) => boolean): Promise<void> {
  let rows: string[] = [];
  await until(what, async () => ok((rows = await accessRows(page)))).catch((e: Error) => {
    throw new Error(`${e.message}; the rows: ${show(rows)}`);
  });
}

// ---------------------------------------------------------------------------------------------
// Crew sharing. The steps of the road's later features follow these.

const CREW: Step<World>[] = [
  {
    title: 'Sign in as dev@berthlark.test',
    async run({ page }) {
      await signInAsDev(page);
      await until('the header "BERTHLARK"', () => page.find('BERTHLARK', 'header h1'));
    },
  },
  {
    title: 'Settings → "Crew Sharing"',
    async run({ page }) {
      await page.clickCss('button[aria-label="Vehicle and account menu"]');
      await page.clickText('Manage Vehicle');
      await page.clickText('Crew Sharing', { selector: '[role=tab]' });
      await page.waitText('Share Dev Boat');
      await waitRow(
        page,
        'the owner in "People With Access"',
        (rows) => show(rows) === show([`👑 ${DEV.email} (you) — Owner`]),
      );
    },
  },
  {
    title: `Invite ${MATE.email} as "Monitor & Control devices"`,
    async run(w) {
      const { page } = w;
      await page.fillField('Crew Member’s Email', MATE.email);
      await page.choose('Privilege Level', 'Monitor & Control devices');
      await page.clickText('Create Invite', { selector: 'button' });
      await page.waitText(CREATED);
      await waitRow(page, 'the pending row', (rows) =>
        rows.some((r) => r.startsWith(`${MATE.email} — Monitor & Control (pending)`)),
      );
      const sent = await until('the invitation in the cloud’s outbox', async () =>
        (await outbox()).find((m) => m.kind === 'crew-invite' && m.to === MATE.email),
      );
      const id = String(sent.inviteId);
      w.inviteId = id;
      const invite = await readDoc(`invites/${id}`);
      check(
        invite?.vehicleId === VID &&
          invite.vehicleName === 'Dev Boat' &&
          invite.role === 'control' &&
          invite.invitedBy === DEV.uid &&
          invite.inviteeEmail === MATE.email &&
          invite.status === 'pending' &&
          invite.expiresAt === Number(invite.createdAt) + INVITE_TTL_MS,
        `invites/${id}: ${show(invite)}`,
      );
      const notified = (await requests()).filter(
        (r) => r.path === '/api/sharing/notify' && r.uid === DEV.uid && r.status === 200,
      );
      check(
        notified.some((r) => show(r.body) === show({ inviteId: id, event: 'created' })),
        `no answered notice of the new invite: ${show(notified)}`,
      );
    },
  },
  {
    title: 'The mate claims the invitation with their own token, under the rules',
    async run(w) {
      const id = w.inviteId;
      check(id, 'no invite yet');
      const mate = await signIn(MATE.email, MATE.password);
      const before = await readDoc(BOAT);
      const allowed = (before?.allowedUsers ?? []) as string[];
      // The claim stands only beside the invite's acceptance, in one batch.
      const claim = await commitDocs(
        [
          {
            path: BOAT,
            data: {
              members: { [mate.uid]: { role: 'control', email: MATE.email } },
              allowedUsers: [...allowed, mate.uid],
              lastClaimInviteId: id,
            },
          },
          {
            path: `invites/${id}`,
            data: { status: 'accepted', acceptedBy: mate.uid, acceptedAt: Date.now() },
          },
        ],
        mate.idToken,
      );
      check(claim.status === 200, `the claim: HTTP ${claim.status} ${claim.error ?? ''}`);
    },
  },
  {
    title: '"People With Access" shows the mate without a reload',
    async run({ page }) {
      await waitRow(page, `the member row "${MATE_ROW}"`, (rows) => rows.some(isMemberRow));
    },
  },
  {
    title: '"Revoke" takes the mate off: the row and the document’s entry',
    async run({ page }) {
      const revoke = await until('the mate’s "Revoke"', async () => {
        const el = await page.run<unknown>(
          `${MEMBER_ROW_SCRIPT}
           return row ? [...row.querySelectorAll('button')].find((b) => b.textContent === 'Revoke') || null : null;`,
          MATE_ROW,
        );
        return isElement(el) ? el : null;
      });
      await page.session.click(revoke);
      await waitRow(page, 'the mate’s member row gone', (rows) => !rows.some(isMemberRow));
      let last: unknown;
      await until('the mate gone from the boat’s document', async () => {
        const d = await readDoc(BOAT);
        last = { allowedUsers: d?.allowedUsers, members: d?.members };
        return (
          show(d?.allowedUsers) === show([DEV.uid]) &&
          !Object.hasOwn((d?.members ?? {}) as object, MATE.uid)
        );
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the document has ${show(last)}`);
      });
    },
  },
];

// ---------------------------------------------------------------------------------------------
// The invitee's side on the Account page: an invitation accepted there, a number confirmed with
// the cloud's code, the boat muted and left again, so the later steps begin with the mate
// outside the crew.

const MATE_NUMBER = '+15557654321';

async function openAccount(page: Page): Promise<void> {
  await page.clickCss('button[aria-label="Vehicle and account menu"]');
  await page.clickText('Account Profile');
  await page.waitText('Account Information');
}

/** "Sign Out" on the Account page; the profile is wiped and the page comes back signed out. */
async function signOutFromAccount(page: Page): Promise<void> {
  await page.clickText('Sign Out', { selector: 'button' });
  await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
}

const PAUSED = 'Cloud sync is paused';

/** The sync follows the signed-in user: no paused banner over the screen. */
async function checkNotPaused(page: Page, when: string): Promise<void> {
  const text = await page.bodyText();
  check(!text.includes(PAUSED), `${when}: ${text.slice(0, 200)}`);
}

const INVITEE: Step<World>[] = [
  {
    title: `Sign out, then sign in as ${MATE.email} and open "Account"`,
    async run({ page }) {
      await openAccount(page);
      await signOutFromAccount(page);
      await page.fillField('Email', MATE.email);
      await page.fillField('Password', MATE.password);
      await page.clickText('Sign In', { selector: 'button' });
      await page.waitGone('Berthlark Login', STEP_WAIT_MS * 2);
      // Once the dev boat has left this computer's list, the mate (with no vehicle) chooses how
      // to start; a social member lands on Social, whose page (with its header) is not built
      // yet, so the account view is asked for the way the header's menu asks for it.
      await until('the account card or the start choice', async () => {
        if (await page.find('Social Member')) {
          await page.clickText('Social Member');
          await page.run(
            "window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'account' }));",
          );
        }
        return (await page.bodyText()).includes(`Email: ${MATE.email}`);
      });
      await page.waitText(`Email: ${MATE.email}`);
    },
  },
  {
    title: 'The dev account’s invitation, made under the rules, shows on "Crew Sharing"',
    async run(w) {
      const dev = await signIn(DEV.email, DEV.password);
      const createdAt = Date.now();
      const id = `inv-account-${createdAt}`;
      const made = await patchDoc(
        `invites/${id}`,
        {
          vehicleId: VID,
          vehicleName: 'Dev Boat',
          role: 'control',
          invitedBy: DEV.uid,
          invitedByEmail: DEV.email,
          inviteeEmail: MATE.email,
          status: 'pending',
          createdAt,
          expiresAt: createdAt + INVITE_TTL_MS,
        },
        dev.idToken,
        { exists: false },
      );
      check(made.status === 200, `the invitation: HTTP ${made.status} ${made.error ?? ''}`);
      w.inviteId = id;
      await w.page.waitTexts(['Dev Boat', 'Monitor & Control', `from ${DEV.email}`]);
    },
  },
  {
    title: '"Accept" gives "You\'ve joined Dev Boat."',
    async run({ page }) {
      await page.clickText('Accept', { selector: 'button' });
      await page.waitText("You've joined Dev Boat.");
      await until('the mate on the boat', async () =>
        ((await readDoc(BOAT))?.allowedUsers as string[] | undefined)?.includes(MATE.uid),
      );
      // The mate's sync takes the joined boat up as theirs.
      await until(
        'the dev boat active for the mate',
        async () => (await page.storage('lt_active_vehicle_id')) === VID,
      );
      await checkNotPaused(page, 'after joining');
    },
  },
  {
    title: 'The mate adds a number and verifies it with the code from the outbox',
    async run({ page }) {
      await page.clickText('Add', { selector: 'button' });
      await page.fillField('Mobile number', MATE_NUMBER.slice(2));
      await page.clickText('Save', { selector: 'button' });
      await page.waitText('Awaiting confirmation');
      await page.clickText('Verify', { selector: 'button' });
      await page.waitText(`Code sent to ${MATE_NUMBER}.`);
      const sent = await until('the code in the outbox', async () =>
        (await outbox()).find((m) => m.kind === 'verify' && m.to === MATE_NUMBER),
      );
      await page.fillField('Mobile number code', String(sent.code));
      await page.clickText('Confirm', { selector: 'button' });
      await page.waitText('✓ Verified');
      const held = await readDoc(`verifiedContacts/${MATE.uid}`);
      check(held?.mobile === MATE_NUMBER, `verifiedContacts: ${show(held)}`);
    },
  },
  {
    title: 'The mate mutes Dev Boat',
    async run({ page }) {
      await page.clickText('Mute', { selector: 'button' });
      await page.waitText("Dev Boat muted — its alerts won't reach you.");
      await page.waitText(' · 🔇 muted');
    },
  },
  {
    title: 'The mate leaves Dev Boat: "You\'ve left Dev Boat."',
    async run({ page }) {
      await page.clickText('Leave', { selector: 'li button' });
      await page.waitText('Leave "Dev Boat"?');
      await page.clickText('Leave', { selector: '[role=dialog] button' });
      // The boat was the mate's only vehicle: its list drops it at once (before the cloud's
      // answer), and the start choice may take the screen before the card shows its message.
      await until('"You\'ve left Dev Boat." or the start choice', async () => {
        const text = await page.bodyText();
        return text.includes("You've left Dev Boat.") || text.includes('How do you want to start?');
      });
      await until(
        'the mate off the boat',
        async () => show((await readDoc(BOAT))?.allowedUsers) === show([DEV.uid]),
      );
      // The boat leaves this computer's list; its documents are no longer followed.
      await until(
        'the dev boat gone from the mate’s list',
        async () => !((await page.storage('lt_vehicles')) ?? '').includes(VID),
      );
      await new Promise((r) => setTimeout(r, 3000));
      await checkNotPaused(page, 'after leaving');
    },
  },
];

// ---------------------------------------------------------------------------------------------
// Friends: the dev boat befriends the mate's own boat by its pairing code, and asks the mate to
// watch its anchor for an hour. The two accounts take turns on this computer, each signing out
// and the other in, and each gets its own boat back on signing in.

const MATE_VID = 'v_mateboat1';
const PAIRING_CODE = 'SE4G';

/** From the sign-in screen, signs `a` in; their boat `vid` comes back as the active vehicle. */
async function signInAs(page: Page, a: SeedAccount, vid: string): Promise<void> {
  await page.fillField('Email', a.email);
  await page.fillField('Password', a.password);
  await page.clickText('Sign In', { selector: 'button' });
  await until(
    `${a.email}'s boat active`,
    async () => (await page.storage('lt_active_vehicle_id')) === vid,
  );
}

/** Signs the current account out on the Account page and `a` in. */
async function switchTo(page: Page, a: SeedAccount, vid: string): Promise<void> {
  // The Friends view has no header: the account view is asked for as its menu asks.
  await page.run("window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'account' }));");
  await page.waitText('Account Information');
  await signOutFromAccount(page);
  await signInAs(page, a, vid);
  await checkNotPaused(page, `signed in as ${a.email}`);
}

/** Opens the Friends view until `ready` shows. */
async function openFriends(page: Page, ready: string): Promise<void> {
  await checkNotPaused(page, 'before the Friends view');
  await until(`"${ready}" on the Friends view`, async () => {
    // Through another view, so the card mounts again and reads afresh.
    await page.run(
      "window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'account' })); setTimeout(() => window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'friends' })), 200);",
    );
    await new Promise((r) => setTimeout(r, 1000));
    return (await page.bodyText()).includes(ready);
  });
}

/** Ticks the chip `label` of the Friend Watch card. */
async function tick(page: Page, label: string): Promise<void> {
  const box = await until(`the chip "${label}"`, async () => {
    const el = await page.run<unknown>(
      `const chip = [...document.querySelectorAll('label.chip')].find((l) => l.textContent.trim() === arguments[0]);
       return chip ? chip.querySelector('input') : null;`,
      label,
    );
    return isElement(el) ? el : null;
  });
  const checked = () => page.run<boolean>('return arguments[0].checked;', box);
  if (!(await checked())) await page.session.click(box);
  await until(`"${label}" ticked`, checked);
}

interface FriendsWorld extends World {
  askExpiresAt?: number;
}

const FRIENDS: Step<FriendsWorld>[] = [
  {
    title: 'The mate gets a boat of their own, with a pairing code',
    async run({ page }) {
      const boat = await patchDoc(
        `vehicles/${MATE_VID}`,
        { lt_vessel_name: 'Mate Boat', owner: MATE.uid, allowedUsers: [MATE.uid] },
        'owner',
        { replace: true },
      );
      check(boat.status === 200, `the mate's boat: HTTP ${boat.status}`);
      await setPairingCode(MATE_VID, PAIRING_CODE, Date.now() + 3_600_000);
      await until(
        'the mate’s boat active',
        async () => (await page.storage('lt_active_vehicle_id')) === MATE_VID,
      );
    },
  },
  {
    title: `Back as ${DEV.email}, Dev Boat sends a request from "Have a pairing code?": "Request sent."`,
    async run({ page }) {
      await switchTo(page, DEV, VID);
      await openFriends(page, 'Have a pairing code?');
      await page.fillField('Pairing code', ` ${PAIRING_CODE.toLowerCase()} `);
      await page.clickText('Send request', { selector: 'button' });
      await page.waitText('Request sent.');
      const sent = await until('the request in the cloud’s outbox', async () =>
        (await outbox()).find((m) => m.kind === 'friend-request' && m.to === MATE.email),
      );
      check(sent.vehicleName === 'Dev Boat', `the request: ${show(sent)}`);
    },
  },
  {
    title:
      'Back as the mate: "Dev Boat wants to be friends." on "Friends"; "Accept" gives "You’re friends."',
    async run({ page }) {
      await switchTo(page, MATE, MATE_VID);
      await openFriends(page, 'Dev Boat wants to be friends.');
      await page.clickText('Accept', { selector: 'button' });
      await page.waitText('You’re friends.');
      const mine = await until('the friend record', () => readDoc(`${BOAT}/friends/${MATE.uid}`));
      check(mine.email === MATE.email && show(mine.categories) === '[]', `record: ${show(mine)}`);
    },
  },
  {
    title:
      'Back as the dev account: it asks the mate to watch "Anchor watch" for 1 hour: "Watch requested."',
    async run(w) {
      const { page } = w;
      await switchTo(page, DEV, VID);
      await openFriends(page, 'Ask for a watch');
      await tick(page, MATE.email);
      await tick(page, 'Anchor watch');
      await page.choose('For:', '1 hour');
      await page.clickText('Ask for a watch', { selector: 'button' });
      await page.waitText('Watch requested.');
      const asks = await runQuery(
        'friendWatchAsks',
        [{ field: 'friendUid', op: 'EQUAL', value: MATE.uid }],
        'owner',
      );
      const ask = asks.docs[0]?.data;
      check(
        asks.docs.length === 1 &&
          ask?.vehicleId === VID &&
          show(ask.categories) === show(['anchor']) &&
          Number(ask.expiresAt) - Number(ask.createdAt) === 3_600_000,
        `the watch requests: ${show(asks.docs)}`,
      );
      w.askExpiresAt = Number(ask.expiresAt);
    },
  },
  {
    title: 'Back as the mate: "Accept once" gives "Watching until the window closes."',
    async run(w) {
      const { page } = w;
      await switchTo(page, MATE, MATE_VID);
      await openFriends(page, 'Dev Boat asks you to watch (1h left)');
      await page.clickText('Accept once', { selector: 'button' });
      await page.waitText('Watching until the window closes.');
      const mine = await readDoc(`${BOAT}/friends/${MATE.uid}`);
      check(
        show(mine?.categories) === show(['anchor']) && mine?.categoriesExpireAt === w.askExpiresAt,
        `record: ${show(mine)}`,
      );
    },
  },
];

// ---------------------------------------------------------------------------------------------
// Location sharing: the dev account shares Dev Boat's position with the mate for an hour; the
// position the boat's document brings reaches the live-position document through the publisher,
// and the mate sees it on "Friends" with its map.

const LIVE = `${BOAT}/livePosition/current`;
const CHARTS = 'http://127.0.0.1:8790';
const VESSEL_DOT = '#1e88e5';
// The web view composites page elements a few levels off their CSS colour.
const DOT_TOLERANCE = 8;
const SHARED_AT = { lat: 43.6591, lon: -70.2568 };

const SHARING: Step<World>[] = [
  {
    title: `Back as ${DEV.email}: "Location" shares with the mate for "1 hour", and the row shows`,
    async run({ page }) {
      await switchTo(page, DEV, VID);
      await page.run(
        "window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'systems' }));",
      );
      await page.clickText('Location', { selector: 'nav button' });
      await page.waitText('Share with a friend');
      await page.choose('For', '1 hour');
      await page.clickText('Share', { selector: 'button' });
      await page.waitText('1 active');
      await page.waitText('1 h left · ends ');
      const share = await until('the share document', () =>
        readDoc(`${BOAT}/locationShares/${MATE.uid}`),
      );
      const length = Number(share.expiresAt) - Number(share.startedAt);
      check(
        share.kind === 'friend' && share.email === MATE.email && length === 3_600_000,
        `the share: ${show(share)}`,
      );
      check((await page.bodyText()).includes(MATE.email), 'the share row names the mate');
    },
  },
  {
    title: 'A new position in Dev Boat’s document reaches livePosition/current',
    async run({ page }) {
      const ts = Date.now();
      const location = JSON.stringify({ ...SHARED_AT, ts, src: 'manual' });
      const r = await patchDoc(BOAT, { lt_vehicle_location: location }, 'owner');
      check(r.status === 200, `the position write: HTTP ${r.status}`);
      await until(
        'the synced position',
        async () => (await page.storage('lt_vehicle_location')) === location,
      );
      const live = await until('the live position', async () => {
        const d = await readDoc(LIVE);
        return d?.ts === ts ? d : null;
      });
      check(
        live.lat === SHARED_AT.lat && live.lon === SHARED_AT.lon,
        `the live position: ${show(live)}`,
      );
    },
  },
  {
    title: 'As the mate, "Friends" shows "Shared with you" with Dev Boat there, and "Map" opens it',
    async run({ page }) {
      await switchTo(page, MATE, MATE_VID);
      await openFriends(page, 'Shared with you');
      await page.waitText('Dev Boat');
      await page.waitText('43.6591° N, 70.2568° W');
      await page.clickText('Map', { selector: '.shared-with-you button' });
      await page.waitText('Hide');
      await until('the map under the list', () => page.css('.shared-with-you-map canvas'));
    },
  },
  {
    title:
      'A screenshot of the card shows the vessel marker at that position over the stand-in tiles',
    async run({ page, run }) {
      check(run, 'the run');
      // The marker's centre in window pixels, and where the map puts the shared position.
      const at = await until('the vessel marker on the map', () =>
        page.run<{ x: number; y: number; dx: number; dy: number } | null>(
          `const map = document.querySelector('.shared-with-you-map .vessel-map');
           const dot = map && map.querySelector('.map-marker-dot');
           if (!dot) return null;
           const d = dot.getBoundingClientRect();
           const m = map.getBoundingClientRect();
           const s = window.devicePixelRatio;
           return { x: (d.left + d.width / 2) * s, y: (d.top + d.height / 2) * s,
             dx: d.left + d.width / 2 - (m.left + m.width / 2), dy: d.top + d.height / 2 - (m.top + m.height / 2) };`,
        ),
      );
      // The map is centred on the shared position, so the marker sits in its middle.
      check(Math.abs(at.dx) < 3 && Math.abs(at.dy) < 3, `the marker off centre: ${show(at)}`);
      const tiles = await until('tiles from the map services stand-in', async () => {
        const r = await fetch(`${CHARTS}/__testbed/requests`);
        const logged = ((await r.json()) as { requests: { path: string }[] }).requests;
        return logged.filter((q) => /\/\d+\/\d+\/\d+/.test(q.path)).length || null;
      });
      check(tiles > 0, 'no tiles asked for');
      const png = run.work('shared-with-you.png');
      let misses = ['no screenshot taken'];
      const end = Date.now() + 120_000;
      while (misses.length && Date.now() < end) {
        const windows = (await run.output(['xdotool', 'search', '--name', '^Berthlark$']))
          .split('\n')
          .map((w) => w.trim())
          .filter(Boolean);
        let taken = false;
        for (const w of windows) {
          if ((await run.exec(['import', '-window', w, `png:${png}`])) === 0) {
            taken = true;
            break;
          }
        }
        misses = taken
          ? await mapPixels(run.root, png, [
              { name: 'the vessel', x: at.x, y: at.y, want: VESSEL_DOT, tolerance: DOT_TOLERANCE },
            ])
          : ['no window could be captured'];
        if (misses.length) await sleep(1000);
      }
      if (misses.length) {
        const dir = join(run.artifacts, 'social');
        mkdirSync(dir, { recursive: true });
        copyFileSync(png, join(dir, 'shared-with-you.png'));
        throw new Error(misses.join('; '));
      }
    },
  },
];

// ---------------------------------------------------------------------------------------------
// Float plans: the dev account publishes a plan and shares it with the mate over REST with its
// own token (under the rules, as its Trip Planner would); the mate sees it on "Friends" until the
// share is deleted. A stranger's read of the plan is refused throughout.

const PLAN = `${BOAT}/floatPlan/current`;
const PLAN_SHARE = `${BOAT}/floatPlanShares/${MATE.uid}`;
const PLANS_CARD = 'Float plans shared with you';

interface PlanWorld extends FriendsWorld {
  stranger?: TestUser;
}

/** The stranger's REST read of the plan: refused. */
async function strangerRefused(w: PlanWorld): Promise<void> {
  w.stranger ??= await createUser({ verified: true });
  const r = await getDoc(PLAN, w.stranger.idToken);
  check(r.status === 403, `the stranger's read of the plan: HTTP ${r.status}`);
}

/** The numbered badges on the open plan's map. */
const badges = (page: Page) =>
  page.run<string[]>(
    "return [...document.querySelectorAll('.shared-float-plans .float-plan-badge')].map((b) => b.textContent);",
  );

const FLOAT_PLANS: Step<PlanWorld>[] = [
  {
    title: 'The dev account publishes "Bay run" and shares it with the mate for an hour',
    async run(w) {
      const dev = await signIn(DEV.email, DEV.password);
      const now = Date.now();
      const published = await patchDoc(
        PLAN,
        {
          id: 'bayrun0001',
          name: 'Bay run',
          waypoints: [
            { id: 'w1', name: 'Dock', lat: 43.6591, lon: -70.2568 },
            { id: 'w2', name: '', lat: 43.65, lon: -70.22 },
            { id: 'w3', name: 'Point', lat: 43.64, lon: -70.2 },
          ],
          plannedSpeedKts: 6,
          departAt: null,
          updatedAt: now,
        },
        dev.idToken,
        { replace: true },
      );
      check(
        published.status === 200,
        `the plan: HTTP ${published.status} ${published.error ?? ''}`,
      );
      const shared = await patchDoc(
        PLAN_SHARE,
        { startedAt: now, expiresAt: now + 3_600_000, createdBy: DEV.uid, email: MATE.email },
        dev.idToken,
        { replace: true },
      );
      check(shared.status === 200, `the share: HTTP ${shared.status} ${shared.error ?? ''}`);
      await strangerRefused(w);
    },
  },
  {
    title: `The mate opens "Friends": "${PLANS_CARD}" with 1, "Bay run" and its access`,
    async run(w) {
      const { page } = w;
      await openFriends(page, PLANS_CARD);
      await page.waitTexts(['Bay run', 'Dev Boat · published ', 'Your access to this plan ends ']);
      const count = await page.run<string>(
        "return document.querySelector('.shared-float-plans h3 small')?.textContent ?? '';",
      );
      check(count === '1', `the count: ${show(count)}`);
      await strangerRefused(w);
    },
  },
  {
    title: '"Show route" opens the map with badges "1", "2", "3" and the waypoints; "Hide route"',
    async run(w) {
      const { page } = w;
      await page.clickText('Show route', { selector: '.shared-float-plans button' });
      await until('the plan’s map', () => page.css('.shared-float-plan-map canvas'));
      let seen: string[] = [];
      await until(
        'the numbered badges',
        async () => show((seen = await badges(page))) === show(['1', '2', '3']),
      ).catch((e: Error) => {
        throw new Error(`${e.message}; the badges: ${show(seen)}`);
      });
      const rows = await page.run<string[]>(
        "return [...document.querySelectorAll('.float-plan-waypoints li')].map((li) => li.innerText.replace(/\\s+/g, ' ').trim());",
      );
      check(
        rows.length === 3 &&
          rows[0]?.startsWith('1 Dock') &&
          rows[1]?.startsWith('2 —') &&
          rows[2]?.startsWith('3 Point'),
        `the waypoint list: ${show(rows)}`,
      );
      await page.clickText('Hide route', { selector: '.shared-float-plans button' });
      await until('the map closed', async () => (await badges(page)).length === 0);
      await strangerRefused(w);
    },
  },
  {
    title: 'The dev account deletes the mate’s share: the card is gone and the mate’s read refused',
    async run(w) {
      const { page } = w;
      const dev = await signIn(DEV.email, DEV.password);
      const gone = await deleteDoc(PLAN_SHARE, dev.idToken);
      check(gone.status === 200, `the delete: HTTP ${gone.status} ${gone.error ?? ''}`);
      // Away and back: the location share still shows its card, the float plan none.
      await openFriends(page, 'Shared with you');
      await sleep(3000);
      check(!(await page.bodyText()).includes(PLANS_CARD), `"${PLANS_CARD}" still shown`);
      const mate = await signIn(MATE.email, MATE.password);
      const read = await getDoc(PLAN, mate.idToken);
      check(read.status === 403, `the mate's read of the plan: HTTP ${read.status}`);
      await strangerRefused(w);
    },
  },
];

// ---------------------------------------------------------------------------------------------
// The dev account returns once more, with its boat and nothing paused.

const RETURN: Step<World>[] = [
  {
    title: `The mate signs out; ${DEV.email} signs in again and Dev Boat comes back`,
    async run({ page }) {
      await switchTo(page, DEV, VID);
      await until('the header "BERTHLARK"', () => page.find('BERTHLARK', 'header h1'));
    },
  },
];

// ---------------------------------------------------------------------------------------------
// Vessel profile and the Friends map: the dev account makes Dev Boat public, names it and shows
// its pairing code on "Social Settings"; then the mate, whose boat reports a position, opens
// "🧭 Friends Map" and sees Dev Boat's live share and two vessels listed around it.

const MILE_DEG = 1609.344 / 111_194.93;
// The mate's boat: half a mile south of where Dev Boat shares its position.
const MATE_AT = { lat: SHARED_AT.lat - 0.5 * MILE_DEG, lon: SHARED_AT.lon };
const EAST_MILE_DEG = MILE_DEG / Math.cos((MATE_AT.lat * Math.PI) / 180);
// Vessels of someone else around the mate: nearby-only within 5 miles, 1 mile west; public,
// 2 miles east.
const LISTED = [
  { vid: 'v_nearby001', name: 'Near Boat', visibility: 'radius', lon: MATE_AT.lon - EAST_MILE_DEG },
  {
    vid: 'v_public001',
    name: 'Far Boat',
    visibility: 'public',
    lon: MATE_AT.lon + 2 * EAST_MILE_DEG,
  },
] as const;
const RING_COLORS = { friend: '#0b7a4c', radius: '#f59e0b', public: '#59716c' } as const;
// As the vessel dot: the web view composites the pins up to 8 levels off in a dark channel
// (#0b7a4c came back as (3,123,75) in one run, exact in another).
const RING_TOLERANCE = DOT_TOLERANCE;

/** A `gps.measurement` of VID at a point, signed with its webhook secret as the program signs it. */
async function reportPosition(token: string, vid: string, lat: number, lon: number) {
  const s = await cloud(`/api/webhooksecret?vid=${vid}`, { token });
  check(s.status === 200, `the webhook secret of ${vid}: HTTP ${s.status}`);
  const q = new URLSearchParams({
    vid,
    device: 'tqm_gps_run',
    event: 'gps.measurement',
    k: (s.body as { secret: string }).secret,
    lat: lat.toFixed(6),
    lon: lon.toFixed(6),
  });
  const r = await cloud(`/api/shelly?${q}`);
  check(r.status === 200, `the report of ${vid}: HTTP ${r.status}`);
}

/** A capture of the program's window, as a PNG in the run's folder. */
async function captureWindow(run: Run, name: string): Promise<string | null> {
  const png = run.work(name);
  const windows = (await run.output(['xdotool', 'search', '--name', '^Berthlark$']))
    .split('\n')
    .map((w) => w.trim())
    .filter(Boolean);
  for (const w of windows) {
    if ((await run.exec(['import', '-window', w, `png:${png}`])) === 0) return png;
  }
  return null;
}

const VESSEL: Step<PlanWorld>[] = [
  {
    title: `Back as ${DEV.email}: "Social Settings", "Public" gives "Your vessel is public."`,
    async run({ page }) {
      await switchTo(page, DEV, VID);
      await openFriends(page, 'Social Settings');
      await page.clickText('Social Settings', { selector: 'button' });
      await page.waitText('Who can see your vessel');
      await page.clickText('Public', { selector: 'label' });
      await page.waitText('Your vessel is public.');
      const dev = await signIn(DEV.email, DEV.password);
      const profile = await cloud(`/api/vessel/profile?vid=${VID}`, { token: dev.idToken });
      check(
        (profile.body as { visibility?: string })?.visibility === 'public',
        `the cloud's profile: ${profile.text}`,
      );
    },
  },
  {
    title: '"Sea Otter", "Save" gives "Saved.", and the name is still there after a reload',
    async run({ page }) {
      await page.fillField('Vessel’s public name', 'Sea Otter');
      await page.clickText('Save', { selector: 'button' });
      await page.waitText('Saved.');
      await page.run('window.location.reload(); return true;').catch(() => undefined);
      await until('the header "BERTHLARK"', () => page.find('BERTHLARK', 'header h1'));
      await openFriends(page, 'Social Settings');
      await page.clickText('Social Settings', { selector: 'button' });
      const name = await until('the saved name', async () => {
        const v = await page.run<string | null>(
          `const input = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('Vessel’s public name'))?.querySelector('input');
           return input ? input.value : null;`,
        );
        return v === 'Sea Otter' ? v : null;
      });
      check(name === 'Sea Otter', `the name: ${show(name)}`);
    },
  },
  {
    title: '"Show my pairing code" shows the code the cloud holds for Dev Boat',
    async run({ page }) {
      await page.clickText('Show my pairing code', { selector: 'button' });
      await page.waitText('Code ready.');
      const shown = await page.run<string>(
        "return document.querySelector('[data-testid=pairing-code]')?.textContent ?? '';",
      );
      const dev = await signIn(DEV.email, DEV.password);
      const held = await cloud('/api/friends/pairing-code', {
        token: dev.idToken,
        body: { vid: VID, rotate: false },
      });
      check(held.status === 200, `the cloud's code: HTTP ${held.status}`);
      check(
        /^[A-Z2-9]{8}$/.test(shown) && shown === (held.body as { code: string }).code,
        `shown ${show(shown)}, held ${held.text.length} characters`,
      );
      await page.clickText('←', { selector: 'button' });
    },
  },
  {
    title:
      'As the mate, whose boat reports a position, "🧭 Friends Map" shows Dev Boat and two listed vessels',
    async run({ page }) {
      const owner = await createUser({ verified: true });
      for (const v of LISTED) {
        const seeded = await patchDoc(
          `vehicles/${v.vid}`,
          { lt_vessel_name: v.name, owner: owner.uid, allowedUsers: [owner.uid] },
          'owner',
          { replace: true },
        );
        check(seeded.status === 200, `${v.vid}: HTTP ${seeded.status}`);
        const named = await cloud('/api/vessel/profile', {
          token: owner.idToken,
          body: { vid: v.vid, publicName: v.name },
        });
        check(named.status === 200, `naming ${v.vid}: HTTP ${named.status}`);
        const opted = await cloud('/api/location/discovery/opt-in', {
          token: owner.idToken,
          body: { vid: v.vid, discoverable: true, visibility: v.visibility, radiusMiles: 5 },
        });
        check(opted.status === 200, `the opt-in of ${v.vid}: HTTP ${opted.status}`);
        await reportPosition(owner.idToken, v.vid, MATE_AT.lat, v.lon);
      }
      await switchTo(page, MATE, MATE_VID);
      const mate = await signIn(MATE.email, MATE.password);
      await reportPosition(mate.idToken, MATE_VID, MATE_AT.lat, MATE_AT.lon);
      // The boat's own position record, which the program syncs down and centres the map on.
      const location = JSON.stringify({ ...MATE_AT, ts: Date.now(), src: 'manual' });
      const r = await patchDoc(`vehicles/${MATE_VID}`, { lt_vehicle_location: location }, 'owner');
      check(r.status === 200, `the mate's position: HTTP ${r.status}`);
      await until(
        'the mate’s position synced',
        async () => (await page.storage('lt_vehicle_location')) === location,
      );
      await page.run(`window.__vesselViolations = [];
        document.addEventListener('securitypolicyviolation', (e) =>
          window.__vesselViolations.push(e.violatedDirective + ' ' + e.blockedURI));
        return true;`);
      await openFriends(page, '🧭 Friends Map');
      await page.clickText('🧭 Friends Map', { selector: 'button' });
      let labels: string[] = [];
      await until('the three markers', async () => {
        labels = await page.run<string[]>(
          "return [...document.querySelectorAll('.friends-map .map-pin')].map((p) => p.getAttribute('aria-label') || '');",
        );
        return show([...labels].sort()) === show(['Dev Boat', 'Far Boat', 'Near Boat']);
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the markers: ${show(labels)}`);
      });
    },
  },
  {
    title: 'A capture shows the three markers’ rings in the friend, nearby and public colours',
    async run({ page, run }) {
      check(run, 'the run');
      const boxes = await page.run<
        Record<string, { x: number; y: number; width: number; height: number }>
      >(
        `const s = window.devicePixelRatio;
         const out = {};
         for (const p of document.querySelectorAll('.friends-map .map-pin')) {
           const r = p.getBoundingClientRect();
           out[p.getAttribute('aria-label')] = { x: r.left * s, y: r.top * s, width: r.width * s, height: r.height * s };
         }
         return out;`,
      );
      const want: [string, string][] = [
        ['Dev Boat', RING_COLORS.friend],
        ['Near Boat', RING_COLORS.radius],
        ['Far Boat', RING_COLORS.public],
      ];
      let misses = ['no capture taken'];
      const end = Date.now() + 120_000;
      let png: string | null = null;
      while (misses.length && Date.now() < end) {
        png = await captureWindow(run, 'friends-map.png');
        misses = [];
        if (!png) misses.push('no window could be captured');
        else {
          for (const [label, color] of want) {
            const box = boxes[label];
            const found = box && (await pixelInBox(run.root, png, box, color, RING_TOLERANCE));
            if (!found) misses.push(`${label}: no ${color} ±${RING_TOLERANCE} in ${show(box)}`);
          }
        }
        if (misses.length) await sleep(1000);
      }
      if (misses.length) {
        if (png) {
          const dir = join(run.artifacts, 'social');
          mkdirSync(dir, { recursive: true });
          copyFileSync(png, join(dir, 'friends-map.png'));
        }
        throw new Error(misses.join('; '));
      }
    },
  },
  {
    title: 'Dev Boat’s marker opens a box with its name; no policy violation on the way',
    async run({ page }) {
      await page.clickCss('.friends-map .map-pin[aria-label="Dev Boat"]');
      const box = await until('the marker’s box', () =>
        page.run<string | null>(
          "return document.querySelector('.friends-map [role=dialog]')?.textContent ?? null;",
        ),
      );
      check(box.includes('Dev Boat') && box.includes('Close'), `the box: ${show(box)}`);
      await page.clickText('Close', { selector: '.friends-map button' });
      const violations = await page.run<string[]>('return window.__vesselViolations || [];');
      check(violations.length === 0, `violations: ${show(violations)}`);
      await page.clickCss('button[aria-label="Back to friends"]');
    },
  },
];

// ---------------------------------------------------------------------------------------------
// Messaging: the mate messages Dev Boat from "💬 Messaging"; the dev account reads it, opens
// direct messages to itself on "Social Settings" and replies; the mate reads the reply and finds
// the dev account among the people aboard open to direct messages.

const ASKED = 'Ahoy! Are you on the mooring tonight?';
const ANSWERED = 'Yes — come alongside after six.';
const THREAD = `vessel_${[VID, MATE_VID].sort().join('_')}`;
// Dev Boat as others see it: its public name since the vessel steps.
const DEV_SHOWN = 'Sea Otter';

async function threadMessages(): Promise<Record<string, unknown>[]> {
  const r = await runQuery(`messageThreads/${THREAD}/messages`, [], 'owner');
  return r.docs.map((d) => d.data).sort((a, b) => Number(a.sentAt) - Number(b.sentAt));
}

/** From the Friends list, the messages mode. */
async function openMessaging(page: Page): Promise<void> {
  await openFriends(page, '💬 Messaging');
  await page.clickText('💬 Messaging', { selector: 'button' });
  await page.waitText('＋ Message a vessel');
}

/** Types `text` into the open thread's composer and sends it. */
async function sendInThread(page: Page, text: string): Promise<void> {
  const box = await until('the composer', () => page.css('textarea[placeholder="Message…"]'));
  await page.fill(box, text);
  await page.clickText('Send', { selector: 'button' });
  await until(
    'the composer emptied',
    async () => (await page.session.property(box, 'value')) === '',
  );
}

const MESSAGING: Step<World>[] = [
  {
    title: `As the mate: "💬 Messaging" → "＋ Message a vessel" → "${DEV_SHOWN}" → "Message" sends a text`,
    async run({ page }) {
      await switchTo(page, MATE, MATE_VID);
      await openMessaging(page);
      await page.clickText('＋ Message a vessel', { selector: 'button' });
      await page.waitText(`🛥 ${DEV_SHOWN}`);
      await page.clickText('Message', { selector: 'button' });
      await page.waitText('Block…');
      await sendInThread(page, ASKED);
      await page.waitText(ASKED);
      const [m] = await threadMessages();
      check(
        m?.text === ASKED && m.authorUid === MATE.uid && m.authorVehicleId === MATE_VID,
        `the messages: ${show(await threadMessages())}`,
      );
      const thread = await readDoc(`messageThreads/${THREAD}`);
      const readers = (thread?.participants as string[] | undefined) ?? [];
      check(readers.includes(DEV.uid) && readers.includes(MATE.uid), `the thread: ${show(thread)}`);
    },
  },
  {
    title: 'Back as the dev account: the thread shows the mate’s vessel and the text',
    async run({ page }) {
      await switchTo(page, DEV, VID);
      await openMessaging(page);
      await page.clickText('🛥 Mate Boat', { selector: 'button' });
      const [m] = await threadMessages();
      const user = String(m?.userName ?? '').trim();
      const label = user ? `Mate Boat (${user}) · ` : 'Mate Boat · ';
      await page.waitTexts([ASKED, label]);
    },
  },
  {
    title:
      'On "Social Settings", "Allow direct messages to me from friends’ crew" saves: "Messaging settings saved."',
    async run({ page }) {
      await page.clickText('← Back', { selector: 'button' });
      await page.waitText('＋ Message a vessel');
      await page.clickText('← Back', { selector: 'button' });
      await page.clickText('Social Settings', { selector: 'button' });
      await page.waitText('Save messaging settings');
      await page.clickText('Allow direct messages to me from friends’ crew', { selector: 'label' });
      await page.clickText('Save messaging settings', { selector: 'button' });
      await page.waitText('Messaging settings saved.');
      const prefs = await readDoc(`${BOAT}/messagingPrefs/${DEV.uid}`);
      check(prefs?.allowDm === true, `the setting: ${show(prefs)}`);
      // The save sent the names the cloud holds, not those the page shows for empty ones.
      const dev = await signIn(DEV.email, DEV.password);
      const profile = await cloud(`/api/vessel/profile?vid=${VID}`, { token: dev.idToken });
      check(
        (profile.body as { publicName?: string }).publicName === DEV_SHOWN,
        `the profile: ${profile.text}`,
      );
      await page.clickText('←', { selector: 'button' });
    },
  },
  {
    title: 'The dev account replies in the thread',
    async run({ page }) {
      await openMessaging(page);
      await page.clickText('🛥 Mate Boat', { selector: 'button' });
      await sendInThread(page, ANSWERED);
      await page.waitText(ANSWERED);
      const texts = (await threadMessages()).map((m) => [m.text, m.authorUid]);
      check(
        show(texts) ===
          show([
            [ASKED, MATE.uid],
            [ANSWERED, DEV.uid],
          ]),
        `the messages: ${show(texts)}`,
      );
    },
  },
  {
    title: `As the mate: the reply shows, and "People…" under ${DEV_SHOWN} lists the dev account`,
    async run({ page }) {
      await switchTo(page, MATE, MATE_VID);
      await openMessaging(page);
      await page.clickText(`🛥 ${DEV_SHOWN}`, { selector: 'button' });
      await page.waitText(ANSWERED);
      await page.clickText('← Back', { selector: 'button' });
      await page.clickText('＋ Message a vessel', { selector: 'button' });
      await page.waitText(`🛥 ${DEV_SHOWN}`);
      const mate = await signIn(MATE.email, MATE.password);
      const r = await cloud(`/api/messaging/dm-targets?vid=${MATE_VID}&targetVid=${VID}`, {
        token: mate.idToken,
      });
      const targets = (r.body as { targets?: { uid: string; name: string }[] })?.targets ?? [];
      const dev = targets.find((t) => t.uid === DEV.uid);
      check(r.status === 200 && dev !== undefined, `the targets: ${r.text}`);
      await page.clickText('People…', { selector: 'button' });
      await page.waitText(`✉️ ${dev.name}`);
    },
  },
];

// A fresh account with one vehicle deletes itself from the Account page.
const LEAVER_VID = 'v_leaverboat';
const LEAVER_NAME = 'Kittiwake';

interface LeaverWorld extends PlanWorld {
  leaver?: TestUser;
  /** The names of the program's secrets while the account was signed in. */
  secretsBefore?: string[];
}

/**
 * The names of the program's items in the run's keyring. Only the attribute lines pass the
 * filter (secret-tool writes them to standard error), so no value leaves the pipe.
 */
async function programSecretKeys(run: Run): Promise<string[]> {
  const out = await run.output([
    'bash',
    '-c',
    "secret-tool search --all xdg:schema com.zt5corp.berthlark.Secret 2>&1 | sed -n 's/^attribute.key = //p'; true",
  ]);
  return out.split('\n').filter((l) => l.trim() !== '');
}

const DELETION: Step<LeaverWorld>[] = [
  {
    title: `Sign in as a fresh account whose one vehicle is ${LEAVER_NAME}`,
    async run(w) {
      const { page } = w;
      const leaver = await createUser({ verified: true });
      w.leaver = leaver;
      await seedDoc(`vehicles/${LEAVER_VID}`, {
        lt_vessel_name: LEAVER_NAME,
        owner: leaver.uid,
        allowedUsers: [leaver.uid],
        members: { [leaver.uid]: { role: 'coowner', email: leaver.email } },
      });
      await seedDoc(`users/${leaver.uid}`, {
        activeVehicleId: LEAVER_VID,
        accessibleVehicles: [LEAVER_VID],
      });
      await switchTo(
        page,
        { uid: leaver.uid, email: leaver.email, password: leaver.password },
        LEAVER_VID,
      );
      check(w.run, 'the run');
      const run = w.run;
      // The sync fetches the vehicle's secrets in the background once the owner is signed in.
      w.secretsBefore = await until("the vehicle's secrets stored", async () => {
        const names = await programSecretKeys(run);
        return names.length > 0 ? names : null;
      });
    },
  },
  {
    title: `"Account" → "Delete account": tick, type "DELETE", "Permanently delete"; the page comes back signed out`,
    async run(w) {
      const { page } = w;
      await page.run(
        "window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'account' }));",
      );
      await page.waitText('Danger Zone');
      await page.clickText('Delete account', { selector: 'button' });
      await page.clickText(
        `I understand that my vehicle ${LEAVER_NAME} will also be permanently deleted.`,
      );
      await page.fillField('Type DELETE to confirm', 'DELETE');
      await page.clickText('Permanently delete', { selector: 'button' });
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
    },
  },
  {
    title: 'Nothing of the account stays: not its sign-in, its vehicle nor its secrets',
    async run(w) {
      const leaver = w.leaver;
      check(leaver, 'the account of the first deletion step');
      check((await ownerLookup(leaver.uid)) === null, 'the Auth emulator still knows the account');
      check((await readDoc(`vehicles/${LEAVER_VID}`)) === null, 'the vehicle document stays');
      check((await readDoc(`users/${leaver.uid}`)) === null, 'the user document stays');
      check(w.run, 'the run');
      const run = w.run;
      const before = new Set(w.secretsBefore ?? []);
      const left = await until('the secret store emptied', async () => {
        const names = (await programSecretKeys(run)).filter((k) => before.has(k));
        return names.length === 0 ? names : null;
      });
      check(left.length === 0, `secret keys left: ${show(left)}`);
    },
  },
];

const STEPS: Step<LeaverWorld>[] = [
  ...CREW,
  ...INVITEE,
  ...FRIENDS,
  ...SHARING,
  ...FLOAT_PLANS,
  ...VESSEL,
  ...RETURN,
  ...MESSAGING,
  ...DELETION,
];

export async function social(run: Run, driven: Driven): Promise<void> {
  let w: LeaverWorld | undefined;
  try {
    w = await runSteps<LeaverWorld>(run, STEPS, {
      open: async () => ({ ...(await openProgram(driven)), run }),
      // What the screen said when a step failed, to tell a refusal from a wait that ran out.
      onFailure: async ({ page }) => {
        const text = (await page.bodyText().catch(() => '')).replace(/\s+/g, ' ');
        return `screen: ${text.slice(0, 300)} … ${text.slice(-300)}`;
      },
    });
  } finally {
    await w?.session.close();
  }
}
