// Two programs at once: the dev account (the boat's owner) and its deck member (a monitor), each
// in a window of its own, set their own notifications on Settings → "Notifications" at the same
// moment. The boat's document keeps both, each window shows its own, and a deck member who was
// local only and keeps its own version on the way back leaves the owner's change standing. The
// two windows pace each other by what the document holds, read as the cloud's owner.
import type { Run } from '../../runner/context.js';
import { DEV, DEV_VID as VID, seedAccount, type SeedAccount } from '../../runner/devSeed.js';
import { STEP_WAIT_MS, until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { readDoc } from 'testbed/lib/client.js';

const DECK = seedAccount('deck@berthlark.test');
const DECK_MOBILE = '+15551230100';
const BOAT = `vehicles/${VID}`;
const MOM = 'mom@example.com';

interface Program {
  session: Session;
  page: Page;
}

interface World {
  owner: Program;
  deck: Program;
}

interface Entry {
  id: string;
  channel: string;
  address: string;
  categories: string[];
  memberUid?: string;
}

const show = (v: unknown) => JSON.stringify(v);

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

function entries(text: unknown): Entry[] {
  if (typeof text !== 'string' || text === '') return [];
  const list = JSON.parse(text) as unknown;
  return Array.isArray(list) ? (list as Entry[]) : [];
}

/** The list as a comparable text: the entries by id, whatever order they were stored in. */
const listText = (list: Entry[]) =>
  show(
    [...list]
      .sort((a, b) => a.id.localeCompare(b.id))
      .map((e) => ({ ...e, categories: [...e.categories].sort() })),
  );

/** Waits until the boat's document satisfies OK; the failure names what it last held. */
async function waitDoc(
  what: string,
  ok: (list: Entry[], doc: Record<string, unknown>) => boolean,
): Promise<Record<string, unknown>> {
  let last: unknown;
  return until(what, async () => {
    const doc = await readDoc(BOAT);
    last = {
      sh_notify_endpoints: doc?.sh_notify_endpoints,
      sh_offline_hub_mins: doc?.sh_offline_hub_mins,
    };
    return doc && ok(entries(doc.sh_notify_endpoints), doc) ? doc : null;
  }).catch((e: Error) => {
    throw new Error(`${e.message}; the document holds ${show(last)}`);
  });
}

const byId = (list: Entry[], id: string) => list.find((e) => e.id === id);

async function signIn(page: Page, a: SeedAccount): Promise<void> {
  // Twice a step's wait: the login screen is the first page the program shows.
  await page.waitText('Berthlark Login', STEP_WAIT_MS * 2);
  await page.fillField('Email', a.email);
  await page.fillField('Password', a.password);
  await page.clickText('Sign In', { selector: 'button' });
  await until(
    `the dev boat active for ${a.email}`,
    async () => (await page.storage('lt_active_vehicle_id')) === VID,
  );
}

async function openNotifications(page: Page): Promise<void> {
  await page.clickCss('button[aria-label="Vehicle and account menu"]');
  await page.clickText('Manage Vehicle');
  await page.clickText('Notifications', { selector: '[role=tab]' });
  await page.waitTexts(['Notification cloud sync', 'My notifications', 'Additional notifications']);
}

const switchCss = (row: string) => `input[role=switch][aria-label="${row}"]`;
const boxCss = (category: string, row: string) => `input[aria-label="${category} via ${row}"]`;

const isChecked = (page: Page, css: string) =>
  page.run<boolean | null>(
    'const el = document.querySelector(arguments[0]); return el ? el.checked : null;',
    css,
  );

/** Clicks the control at CSS unless it reads CHECKED already, then waits until it does. */
async function setChecked(page: Page, css: string, checked: boolean): Promise<void> {
  if ((await isChecked(page, css)) !== checked) await page.clickCss(css);
  await until(
    `${css} ${checked ? 'on' : 'off'}`,
    async () => (await isChecked(page, css)) === checked,
  );
}

/** Ticks or clears one category of the user's own ROW, opening its list when it is closed. */
async function setCategory(page: Page, row: string, category: string, on: boolean): Promise<void> {
  const box = boxCss(category, row);
  if (!(await page.css(box)))
    await page.clickCss(`[role=group][aria-label="${row}"] button[aria-expanded="false"]`);
  await setChecked(page, box, on);
}

/** The window's stored list, as the document's is compared. */
async function storedList(page: Page): Promise<Entry[]> {
  return entries(await page.storage('sh_notify_endpoints'));
}

const STEPS: Step<World>[] = [
  {
    title: `Both windows sign in, each in its own profile: ${DEV.email} and ${DECK.email}`,
    async run({ owner, deck }) {
      await Promise.all([signIn(owner.page, DEV), signIn(deck.page, DECK)]);
    },
  },
  {
    title: 'Both open Settings → "Notifications"',
    async run({ owner, deck }) {
      await Promise.all([openNotifications(owner.page), openNotifications(deck.page)]);
    },
  },
  {
    title:
      'At the same time: the owner turns "Email" on and sets "Hub offline" to "2 hours"; the deck member turns "Messages" on and ticks "Climate"',
    async run({ owner, deck }) {
      await Promise.all([
        (async () => {
          await setChecked(owner.page, switchCss('Email'), true);
          await owner.page.choose('Hub offline', '2 hours');
        })(),
        (async () => {
          await setChecked(deck.page, switchCss('Messages'), true);
          await setCategory(deck.page, 'Messages', 'Climate', true);
        })(),
      ]);
    },
  },
  {
    title: `The document holds the owner's e-mail, the deck's SMS with "climate", both push destinations and "sh_offline_hub_mins" "120"`,
    async run() {
      await waitDoc('both members’ destinations in the document', (list, doc) => {
        const email = byId(list, `email:${DEV.email}`);
        const sms = byId(list, `sms:${DECK_MOBILE}`);
        return (
          email?.memberUid === DEV.uid &&
          sms?.memberUid === DECK.uid &&
          sms.categories.includes('climate') &&
          byId(list, `push:${DEV.uid}`)?.memberUid === DEV.uid &&
          byId(list, `push:${DECK.uid}`)?.memberUid === DECK.uid &&
          doc.sh_offline_hub_mins === '120'
        );
      });
    },
  },
  {
    title: `Each window's "My notifications" shows its own rows on; the owner's "Additional notifications" lists the deck's SMS row`,
    async run({ owner, deck }) {
      // Each window's own rows, and not the other member's.
      const rows = async (page: Page) => ({
        email: await isChecked(page, switchCss('Email')),
        messages: await isChecked(page, switchCss('Messages')),
      });
      let seen: unknown;
      await until('each window’s own rows on', async () => {
        seen = { owner: await rows(owner.page), deck: await rows(deck.page) };
        return (
          show(seen) ===
          show({ owner: { email: true, messages: false }, deck: { email: false, messages: true } })
        );
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the switches: ${show(seen)}`);
      });
      const additional = () =>
        owner.page.run<string>(
          `const s = document.querySelector('section[aria-label="Additional notifications"]');
           return s ? s.innerText : '';`,
        );
      let text = '';
      await until('the deck’s SMS row under "Additional notifications"', async () =>
        (text = await additional()).includes(`SMS · ${DECK_MOBILE}`),
      ).catch((e: Error) => {
        throw new Error(`${e.message}; the section: ${text.replace(/\s+/g, ' ').slice(0, 400)}`);
      });
    },
  },
  {
    title: `The deck goes "Local only" and ticks "Fresh water system"; the owner adds "${MOM}"`,
    async run({ owner, deck }) {
      await deck.page.clickText('Local only', { selector: 'label' });
      await deck.page.waitText(
        'Local only — these settings apply to Dev Boat on this device alone.',
      );
      await until(
        'the deck’s sync off',
        async () => (await deck.page.storage('lt_notif_sync')) === 'false',
      );
      await setCategory(deck.page, 'Messages', 'Fresh water system', true);

      await owner.page.fillField('Address', MOM);
      await owner.page.clickText('Add', { selector: '[aria-label="Add a destination"] button' });
      await waitDoc(`"${MOM}" in the document`, (list) => byId(list, `email:${MOM}`) !== undefined);
      // The deck sets the cloud's new version aside instead of applying it.
      await until('the cloud’s version set aside on the deck’s computer', async () =>
        ((await deck.page.storage('lt_notif_shadow')) ?? '').includes(MOM),
      );
      const doc = await readDoc(BOAT);
      const sms = byId(entries(doc?.sh_notify_endpoints), `sms:${DECK_MOBILE}`);
      check(
        !sms?.categories.includes('water'),
        `a local-only change reached the cloud: ${show(sms)}`,
      );
      check(
        !(await storedList(deck.page)).some((e) => e.id === `email:${MOM}`),
        'the local-only deck applied the cloud’s list',
      );
    },
  },
  {
    title: 'The deck turns sync on, sees "Two versions to choose from", and keeps its own',
    async run({ deck }) {
      await deck.page.clickText('Sync with the cloud', { selector: 'label' });
      await deck.page.waitText('Two versions to choose from');
      // The dialog scrolls in a short window: its buttons are under its summaries.
      const keep = "Keep this device's, overwrite the cloud";
      const button = await until(`"${keep}" in the dialog`, () =>
        deck.page.find(keep, '[role=dialog] button'),
      );
      await deck.page.run("arguments[0].scrollIntoView({ block: 'center' });", button);
      await deck.page.clickText(keep, { selector: '[role=dialog] button' });
      await deck.page.waitGone('Two versions to choose from');
    },
  },
  {
    // Each window follows the document by itself once a change lands (its live read, at worst
    // the sync's re-apply every 12 s and the push 2 s after it): nothing here reloads or reopens
    // a page, so the step's wait is only the backstop of a machine however busy.
    title: 'The document holds both changes, and both windows converge on it by themselves',
    async run({ owner, deck }) {
      const doc = await waitDoc('the owner’s and the deck’s changes in the document', (list) => {
        const sms = byId(list, `sms:${DECK_MOBILE}`);
        return (
          byId(list, `email:${MOM}`) !== undefined &&
          byId(list, `email:${DEV.email}`)?.memberUid === DEV.uid &&
          !!sms?.categories.includes('water') &&
          sms.categories.includes('climate')
        );
      });
      const want = listText(entries(doc.sh_notify_endpoints));
      const seen: Record<string, string> = {};
      await until('both windows holding the document’s list and timing', async () => {
        for (const [name, w] of Object.entries({ owner, deck })) {
          seen[name] =
            `${listText(await storedList(w.page))} ${await w.page.storage('sh_offline_hub_mins')}`;
        }
        return seen.owner === `${want} 120` && seen.deck === `${want} 120`;
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the document: ${want}; the windows: ${show(seen)}`);
      });
      // The document did not move on meanwhile: what the windows hold is where both ended.
      const again = await readDoc(BOAT);
      check(listText(entries(again?.sh_notify_endpoints)) === want, 'the document changed again');
      for (const [name, w] of Object.entries({ owner, deck })) {
        const text = await w.page.bodyText();
        check(!text.includes('Cloud sync failed: '), `${name}: ${text.slice(0, 300)}`);
      }
    },
  },
];

export async function notifySync(run: Run, ownerDriven: Driven, deckDriven: Driven): Promise<void> {
  let w: World | undefined;
  try {
    w = await runSteps<World>(run, STEPS, {
      open: async () => {
        const [owner, deck] = await Promise.all([
          openProgram(ownerDriven),
          openProgram(deckDriven),
        ]);
        return { owner, deck };
      },
      onFailure: async ({ owner, deck }) => {
        const screen = async (p: Page) => (await p.bodyText().catch(() => '')).replace(/\s+/g, ' ');
        const cut = (t: string) => `${t.slice(0, 200)} … ${t.slice(-200)}`;
        return `owner's screen: ${cut(await screen(owner.page))}; deck's screen: ${cut(await screen(deck.page))}`;
      },
    });
  } finally {
    await Promise.all([w?.owner.session.close(), w?.deck.session.close()]);
  }
}
