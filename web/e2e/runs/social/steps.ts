// The social road: the dev account shares its boat with the seed's mate from Settings → "Crew
// Sharing"; the mate claims the invitation with their own token under the document rules (as
// their computer would), and the owner's screen follows without a reload; "Revoke" takes them
// off again. Then the mate's own side on the Account page: an invitation accepted, a number
// confirmed, the boat muted and left. Last, friends: the dev boat befriends the mate's own boat
// by its pairing code and asks for an anchor watch, which the mate accepts. Each step is one
// case; the documents and the cloud's log are checked beside the screen.
import { readFileSync } from 'node:fs';
import type { Run } from '../../runner/context.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import { isElement, type Session } from '../../runner/webdriver.js';
import { signIn } from 'testbed/lib/authEmulator.js';
import { cloud, outbox, readDoc, requests, setPairingCode } from 'testbed/lib/client.js';
import { patchDoc } from 'testbed/lib/firestoreRest.js';

interface SeedAccount {
  uid: string;
  email: string;
  password: string;
}

const seed = JSON.parse(
  readFileSync(new URL('../../../../testbed/seed/dev.json', import.meta.url), 'utf8'),
) as { accounts: SeedAccount[] };

function account(email: string): SeedAccount {
  const a = seed.accounts.find((x) => x.email === email);
  if (!a) throw new Error(`the dev seed has no ${email}`);
  return a;
}

const DEV = account('dev@berthlark.test');
const MATE = account('mate@berthlark.test');
const VID = 'v_devboat01';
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
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
      await page.fillField('Email', DEV.email);
      await page.fillField('Password', DEV.password);
      await page.clickText('Sign In', { selector: 'button' });
      await until('the header "BERTHLARK"', () => page.find('BERTHLARK', 'header h1'));
      await until(
        'the dev boat active',
        async () => (await page.storage('lt_active_vehicle_id')) === VID,
      );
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
      const claim = await patchDoc(
        BOAT,
        {
          members: { [mate.uid]: { role: 'control', email: MATE.email } },
          allowedUsers: [...allowed, mate.uid],
          lastClaimInviteId: id,
        },
        mate.idToken,
      );
      check(claim.status === 200, `the claim: HTTP ${claim.status} ${claim.error ?? ''}`);
      const accepted = await patchDoc(
        `invites/${id}`,
        { status: 'accepted', acceptedBy: mate.uid, acceptedAt: Date.now() },
        mate.idToken,
      );
      check(
        accepted.status === 200,
        `the acceptance: HTTP ${accepted.status} ${accepted.error ?? ''}`,
      );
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

const INVITEE: Step<World>[] = [
  {
    title: `Sign out, then sign in as ${MATE.email} and open "Account"`,
    async run({ page }) {
      await openAccount(page);
      await page.clickText('Sign Out', { selector: 'button' });
      // Signed out, the page offers the sign-in form in place of the account card.
      await page.clickText('Log into your account', { selector: 'button' });
      await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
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
      await page.waitText("You've left Dev Boat.");
      await until(
        'the mate off the boat',
        async () => show((await readDoc(BOAT))?.allowedUsers) === show([DEV.uid]),
      );
    },
  },
];

// ---------------------------------------------------------------------------------------------
// Friends: the dev boat befriends the mate's own boat by its pairing code, and asks the mate to
// watch its anchor for an hour. The dev account acts with its own token (as its computer would:
// its screens are the card's own suite); the mate answers on the screen.

const MATE_VID = 'v_mateboat1';
const PAIRING_CODE = 'SE4G';

/** Opens the Friends view (the mate, with no vehicle, starts as a social member) until `ready`. */
async function openFriends(page: Page, ready: string): Promise<void> {
  await until(`"${ready}" on the Friends view`, async () => {
    // The sync's paused banner (a refused read of the boat the mate left) lies over the top.
    if (await page.css('[role=alert] button')) await page.clickCss('[role=alert] button');
    if (await page.find('Social Member')) await page.clickText('Social Member');
    // Through another view, so the card mounts again and reads afresh.
    await page.run(
      "window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'account' })); setTimeout(() => window.dispatchEvent(new CustomEvent('navigate_view', { detail: 'friends' })), 200);",
    );
    await new Promise((r) => setTimeout(r, 1000));
    return (await page.bodyText()).includes(ready);
  });
}

const FRIENDS: Step<World>[] = [
  {
    title: 'The mate gets a boat with a pairing code; the dev boat sends a request with it',
    async run() {
      const boat = await patchDoc(
        `vehicles/${MATE_VID}`,
        { lt_vessel_name: 'Mate Boat', owner: MATE.uid, allowedUsers: [MATE.uid] },
        'owner',
        { replace: true },
      );
      check(boat.status === 200, `the mate's boat: HTTP ${boat.status}`);
      await setPairingCode(MATE_VID, PAIRING_CODE, Date.now() + 3_600_000);
      const dev = await signIn(DEV.email, DEV.password);
      const r = await cloud('/api/friends/pair', {
        token: dev.idToken,
        body: { vid: VID, code: ` ${PAIRING_CODE.toLowerCase()} ` },
      });
      check(r.status === 200 && r.body?.invited === true, `pair: HTTP ${r.status} ${r.text}`);
    },
  },
  {
    title:
      'The mate sees "Dev Boat wants to be friends." on "Friends"; "Accept" gives "You’re friends."',
    async run({ page }) {
      await openFriends(page, 'Dev Boat wants to be friends.');
      await page.clickText('Accept', { selector: 'button' });
      await page.waitText('You’re friends.');
      const mine = await until('the friend record', () => readDoc(`${BOAT}/friends/${MATE.uid}`));
      check(mine.email === MATE.email && show(mine.categories) === '[]', `record: ${show(mine)}`);
    },
  },
  {
    title:
      'The dev boat asks the mate to watch "Anchor watch" for 1 hour; "Accept once" gives "Watching until the window closes."',
    async run({ page }) {
      const dev = await signIn(DEV.email, DEV.password);
      const createdAt = Date.now();
      const made = await patchDoc(
        `friendWatchAsks/fa-social-${createdAt}`,
        {
          vehicleId: VID,
          vehicleName: 'Dev Boat',
          askedBy: DEV.uid,
          friendUid: MATE.uid,
          friendEmail: MATE.email,
          categories: ['anchor'],
          status: 'pending',
          createdAt,
          expiresAt: createdAt + 3_600_000,
        },
        dev.idToken,
        { exists: false },
      );
      check(made.status === 200, `the watch request: HTTP ${made.status} ${made.error ?? ''}`);
      await openFriends(page, 'Dev Boat asks you to watch (1h left)');
      await page.clickText('Accept once', { selector: 'button' });
      await page.waitText('Watching until the window closes.');
      const mine = await readDoc(`${BOAT}/friends/${MATE.uid}`);
      check(
        show(mine?.categories) === show(['anchor']) &&
          mine?.categoriesExpireAt === createdAt + 3_600_000,
        `record: ${show(mine)}`,
      );
    },
  },
];

// The crew road alone, or with the invitee's Account page and the friends steps after it (run on
// their own for now: beside the other runs, the mate's sync pauses on "Missing or insufficient
// permissions" after joining, for a cause not yet found; see web/e2e/README.md).
export async function social(
  run: Run,
  driven: Driven,
  { members = false }: { members?: boolean } = {},
): Promise<void> {
  const steps: Step<World>[] = members ? [...CREW, ...INVITEE, ...FRIENDS] : CREW;
  let w: World | undefined;
  try {
    w = await runSteps<World>(run, steps, {
      open: () => openProgram(driven),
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
