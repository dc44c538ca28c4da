// The Trip Planner road: the warning once per window, the draft set on Trip Settings, a route
// made from three places found by name, timed, auto-routed and applied, depth-checked, published
// as a float plan and copied as a share link, a second route grouped with the first into a trip,
// and all of it still there after the program starts again.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadChartWorld, type Run } from '../../runner/context.js';
import { DEV_VID, signInAsDev } from '../../runner/devSeed.js';
import { until, type Page } from '../../runner/page.js';
import {
  openProgram,
  runSteps,
  startDriver,
  type Driven,
  type Step,
} from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { readDoc } from 'testbed/lib/client.js';
import { patchDoc } from 'testbed/lib/firestoreRest.js';

const CLOUD = 'http://127.0.0.1:8787';
const CHARTS = 'http://127.0.0.1:8790';
const PLACES_CONTROL = 'http://127.0.0.1:8447/__testbed';
const WARNING_BUTTON = 'I understand — this is not for navigation';
const USER_AGENT = 'Berthlark (+https://www.berthlark.invalid)';
// A point of the bay's water, where the place searches are biased.
const POSITION = { lat: 44.01, lon: -83.44 };
const KEY_TAB = '\uE004';
const KEY_ENTER = '\uE007';
const KEY_DOWN = '\uE015';

interface World {
  session: Session;
  page: Page;
}

// The run, for the steps that read the X clipboard through it.
let runRef: Run;

interface Logged {
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  at: number;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

const show = (v: unknown) => JSON.stringify(v);

async function placeRequests(): Promise<Logged[]> {
  const res = await fetch(`${PLACES_CONTROL}/requests`);
  return ((await res.json()) as { requests: Logged[] }).requests;
}

async function storedRoute(page: Page) {
  const text = await page.storage('lt_trip_route');
  return text
    ? (JSON.parse(text) as { waypoints: { via: string; name: string; lat: number; lon: number }[] })
    : null;
}

/** What has the focus, by its text. */
const focused = (page: Page) =>
  page.run<string>('return document.activeElement ? document.activeElement.textContent : "";');

/** Types QUERY into the place field LABEL and takes its one suggestion with the keyboard. */
async function choosePlace(page: Page, session: Session, label: string, query: string) {
  const field = await page.field(label);
  await page.fill(field, query);
  await until(`the suggestions for "${query}"`, () =>
    page.css('[role="listbox"][aria-label="Place suggestions"] [role="option"]'),
  );
  await session.sendKeys(field, KEY_DOWN);
  await session.sendKeys(field, KEY_ENTER);
}

/** Makes a route of three places through the form. */
async function newRoute(w: World, places: [string, string, string]) {
  const { page, session } = w;
  await page.clickText('+ New route', { selector: 'button' });
  await choosePlace(page, session, 'Departure', places[0]);
  await page.waitText('Departure · ');
  await page.clickText('+ Add a stop', { selector: 'button' });
  await choosePlace(page, session, 'Stop 1', places[1]);
  await page.waitText('Stop 1 · ');
  await choosePlace(page, session, 'Destination', places[2]);
  await page.waitText('Destination · ');
  await page.clickText('Create route', { selector: 'button' });
  await page.waitText('← All routes');
}

/** Sets a field's value as the page's own input would, then leaves it. */
async function setAndLeave(page: Page, label: string, value: string) {
  const el = await page.field(label);
  await page.run(
    `const el = arguments[0];
     el.focus();
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, arguments[1]);
     el.dispatchEvent(new Event('input', { bubbles: true }));
     el.blur();`,
    el,
    value,
  );
}

async function openPlanner(page: Page) {
  await page.clickText('Trip Planner');
}

async function acknowledge(page: Page, session: Session) {
  await page.waitText('Do not use this for navigation');
  const button = await until('the warning’s button', () => page.find(WARNING_BUTTON, 'button'));
  check((await focused(page)) === WARNING_BUTTON, `the focus is on ${show(await focused(page))}`);
  await session.sendKeys(button, KEY_TAB);
  check(
    (await focused(page)) === WARNING_BUTTON,
    `after Tab the focus is on ${show(await focused(page))}`,
  );
  await page.clickText(WARNING_BUTTON, { selector: 'button' });
}

function steps(driven: Driven): Step<World>[] {
  return [
    {
      title: 'Sign in; "Trip Planner" shows the warning, which keeps the focus',
      async run({ page, session }) {
        await signInAsDev(page);
        await until(
          'the seeded position',
          async () => (await page.storage('lt_vehicle_location'))?.includes('44.01') ?? false,
        );
        await openPlanner(page);
        await acknowledge(page, session);
        await page.waitText('Nothing planned yet.');
      },
    },
    {
      title: 'Trip Settings: the draft set with Enter; back shows no warning',
      async run({ page, session }) {
        await page.clickText('⚙️ Trip Settings', { selector: 'button' });
        await page.clickText('Set draft', { selector: 'button' });
        const field = await page.field('Boat draft in feet');
        await page.fill(field, '4.5');
        await session.sendKeys(field, KEY_ENTER);
        await page.waitText('4.5 ft');
        await page.clickText('← Trip Planner', { selector: 'button' });
        await page.waitText('Your routes');
        check(
          !(await page.bodyText()).includes('Do not use this for navigation'),
          'the warning again',
        );
      },
    },
    {
      title: 'A new route from three places found by name',
      async run(w) {
        const before = (await placeRequests()).length;
        await newRoute(w, ['fuel dock', 'anchorage dock', 'municipal marina']);
        const route = await storedRoute(w.page);
        check(
          route?.waypoints.length === 3 && route.waypoints.every((p) => p.via === 'placed'),
          `lt_trip_route: ${show(route)}`,
        );
        const log = (await placeRequests()).slice(before).filter((r) => r.path === '/api');
        check(log.length >= 3, `the searches: ${show(log)}`);
        for (const [i, r] of log.entries()) {
          check(r.headers['user-agent'] === USER_AGENT, `User-Agent ${show(r.headers)}`);
          check(
            Number(r.query.lat) === POSITION.lat && Number(r.query.lon) === POSITION.lon,
            `the bias ${show(r.query)}`,
          );
          const prev = log[i - 1];
          // The client starts them a second apart; the stand-in stamps them once a request is in,
          // after a TLS handshake of its own, which puts up to tens of ms on one arrival only.
          if (prev) check(r.at - prev.at >= 900, `searches ${r.at - prev.at} ms apart`);
        }
      },
    },
    {
      title: 'A planned speed gives the running time, a departure the arrival',
      async run({ page }) {
        await setAndLeave(page, 'Planned speed (kn)', '6');
        await until('the running time', async () => / running/.test(await page.bodyText()));
        await setAndLeave(page, 'Departure', '2026-12-20T09:30');
        await page.waitText('arrive ');
      },
    },
    {
      title: '"Auto-route", then "Use this path": the report stays',
      async run({ page }) {
        await page.clickText('Auto-route', { selector: 'button' });
        await page.clickText('Use this path', { selector: 'button', timeoutMs: 180_000 });
        await until('the path saved', async () => {
          const r = await storedRoute(page);
          return (r?.waypoints.some((p) => p.via === 'routed') ?? false) && r;
        });
        const route = await storedRoute(page);
        const placed = route?.waypoints.filter((p) => p.via === 'placed') ?? [];
        check(placed.length === 3, `placed waypoints: ${show(route)}`);
        check(
          route?.waypoints[0]?.via === 'placed' && route.waypoints.at(-1)?.via === 'placed',
          show(route),
        );
        // The plan stays shown under the route it made.
        await until('the report after "Use this path"', () => page.css('.build-path-report'));
        const stops = await page.run<number>(
          'return document.querySelectorAll(".route-stops li").length;',
        );
        check(stops === 3, `${stops} entries in the stop list`);
      },
    },
    {
      title: '"Check charted depths": a depth on every leg of the route card',
      async run({ page }) {
        await page.clickText('Check charted depths', { selector: 'button' });
        await until(
          'the route card’s summary with the depths',
          async () =>
            (
              await page.run<string>(
                'return document.querySelector(".route-card summary")?.textContent ?? "";',
              )
            ).endsWith('and the charted depth on every leg'),
          180_000,
        );
        const route = await storedRoute(page);
        const labels = await page.run<string[]>(
          'return [...document.querySelectorAll(".route-card .leg-depth")].map((s) => s.textContent);',
        );
        const legs = (route?.waypoints.length ?? 0) - 1;
        check(
          labels.filter((t) => t !== '—').length >= legs && legs > 0,
          `${legs} legs, labels ${show(labels)}`,
        );
      },
    },
    {
      title: '"Publish this route": the float plan holds the waypoints without their kind',
      async run({ page }) {
        await page.clickText('Publish this route', { selector: 'button' });
        await page.waitText('Float plan published.');
        const route = await storedRoute(page);
        const plan = await until('the float plan in the cloud', () =>
          readDoc(`vehicles/${DEV_VID}/floatPlan/current`),
        );
        const points = (plan.waypoints ?? []) as Record<string, unknown>[];
        check(
          points.length === route?.waypoints.length && points.every((p) => !('via' in p)),
          `floatPlan/current: ${show(plan).slice(0, 300)}`,
        );
      },
    },
    {
      title: '"🔗 Share route": the link with the waypoints at 5 decimals',
      async run({ page }) {
        await page.clickText('🔗 Share route', { selector: 'button' });
        await page.waitText('Link copied');
        const link = (await runRef.output(['xclip', '-selection', 'clipboard', '-o'])).trim();
        const prefix = 'https://plan.berthlark.invalid/#r=1.';
        check(link.startsWith(prefix), `the clipboard holds ${show(link.slice(0, 80))}`);
        const payload = JSON.parse(
          Buffer.from(link.slice(prefix.length), 'base64url').toString('utf8'),
        ) as { w: [number, number, string?][] };
        const route = await storedRoute(page);
        const r5 = (x: number) => Math.round(x * 1e5) / 1e5;
        check(
          show(payload.w.map((p) => [p[0], p[1]])) ===
            show(route?.waypoints.map((p) => [r5(p.lat), r5(p.lon)])),
          `the link's waypoints ${show(payload.w)}`,
        );
      },
    },
    {
      title: 'The list row, a second route, and both grouped into a trip',
      async run(w) {
        const { page } = w;
        await page.clickText('← All routes', { selector: 'button' });
        await page.waitText(' · 1 stop · ');
        await page.waitText(' · leaves ');
        await newRoute(w, ['municipal marina', 'fuel dock', 'anchorage dock']);
        await page.clickText('← All routes', { selector: 'button' });
        await until('two rows', async () => {
          const boxes = await page.run<number>(
            'return document.querySelectorAll(\'input[type=checkbox][aria-label^="Select "]\').length;',
          );
          return boxes === 2;
        });
        await page.run(
          'document.querySelectorAll(\'input[type=checkbox][aria-label^="Select "]\').forEach((b) => b.click());',
        );
        await page.waitText('2 routes selected.');
        await page.clickText('Group into a trip', { selector: 'button' });
        await page.waitText('over 2 routes');
      },
    },
    {
      title: 'Started again: the warning again, then both routes and the trip',
      async run(w) {
        // What the next start reads back: the vehicle's document in the cloud.
        await until('the library in the vehicle’s document', async () => {
          const doc = await readDoc(`vehicles/${DEV_VID}`);
          const text = typeof doc?.lt_trip_library === 'string' ? doc.lt_trip_library : '';
          if (!text) return false;
          const lib = JSON.parse(text) as { routes?: unknown[]; trips?: unknown[] };
          return lib.routes?.length === 2 && lib.trips?.length === 1;
        });
        await w.session.close();
        const again = await openProgram(driven);
        w.session = again.session;
        w.page = again.page;
        await until(
          'the dev boat active',
          async () => (await w.page.storage('lt_active_vehicle_id')) === DEV_VID,
        );
        await openPlanner(w.page);
        await acknowledge(w.page, w.session);
        await w.page.waitText('Your trips').catch(async (e: Error) => {
          const text = (await w.page.bodyText()).replace(/\s+/g, ' ').slice(0, 600);
          const lib = ((await w.page.storage('lt_trip_library')) ?? '').length;
          throw new Error(`${e.message}; the screen: ${text}; the library: ${lib} characters`);
        });
        const rows = await w.page.run<number>(
          'return document.querySelectorAll(\'input[type=checkbox][aria-label^="Select "]\').length;',
        );
        check(rows === 2, `${rows} routes listed`);
        await w.page.waitText('2 routes · ');
      },
    },
  ];
}

export async function tripPlanner(run: Run): Promise<void> {
  runRef = run;
  if (!(await run.startChartServices('trip-planner'))) return;
  process.env.TESTBED_RUN_DIR = run.work('testbed');
  const log = run.work('places-start.log');
  const started = await run.exec([join(run.root, 'testbed/places/start')], {
    stdout: log,
    stderr: log,
  });
  if (started !== 0 || !readFileSync(log, 'utf8').includes('PLACES_STANDIN=')) {
    run.fail(
      'trip-planner: the place-search stand-in starts',
      readFileSync(log, 'utf8').slice(-600),
    );
    return;
  }
  try {
    const failed =
      (await loadChartWorld(`${CLOUD}/__testbed/tiles`, 'bay')) ??
      (await loadChartWorld(`${CHARTS}/__testbed/enc`, 'bay'));
    if (failed) {
      run.fail('trip-planner: the chart stand-ins take the bay', failed);
      return;
    }
    const seeded = await patchDoc(
      `vehicles/${DEV_VID}`,
      { lt_vehicle_location: JSON.stringify({ ...POSITION, ts: Date.now(), src: 'nmea' }) },
      'owner',
    );
    if (seeded.status !== 200) {
      run.fail('trip-planner: the position is seeded', `${seeded.status}`);
      return;
    }
    const driven = await startDriver(run, undefined, {
      BERTHLARK_TEST_CA_FILE: run.work('testbed/places/ca.pem'),
    });
    const w = await runSteps(run, steps(driven), { open: () => openProgram(driven) });
    await w?.session.close().catch(() => undefined);
  } finally {
    await run.exec([join(run.root, 'testbed/stop')], { stdout: log, stderr: log });
  }
}
