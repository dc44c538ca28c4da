// The Trip Planner road: the warning once per window, the draft set on Trip Settings, a route
// made from three places found by name, checked on the map's pixels, timed, auto-routed and
// applied, depth-checked, edited on the map with real pointer input, published as a float plan
// and shared with a friend, copied as a share link, a second route grouped with the first into
// a trip, and all of it still there after the program starts again.
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { loadChartWorld, sleep, type Run } from '../../runner/context.js';
import { DEV, DEV_VID, signInAsDev } from '../../runner/devSeed.js';
import { countInBox, pixelsAt } from '../../runner/mapPixels.js';
import { until, type Page } from '../../runner/page.js';
import {
  openProgram,
  runSteps,
  startDriver,
  type Driven,
  type Step,
} from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { createUser, readDoc, type TestUser } from 'testbed/lib/client.js';
import { getDoc, patchDoc } from 'testbed/lib/firestoreRest.js';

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
const PLAN = `vehicles/${DEV_VID}/floatPlan/current`;
// The dashed preview: #f59e0b at half opacity over its 0.35 dark casing, over the bay's deep
// water (#e3f2fa) where most of the path runs.
const PREVIEW = '#c59f5a';
const PREVIEW_TOLERANCE = 12;
// The waypoint badges' ring is the theme's orange (#f59e0b); a dot's thin ring blends with the
// water, so a point counts as orange by its hue.
const orange = ([r, g, b]: [number, number, number]) => r >= 0x70 && r - b >= 50 && r >= g;
// The map under a dot shows through its 0.85 dark fill by at most this much.
const DARK_MAX = 70;

interface World {
  session: Session;
  page: Page;
}

// The run, for the steps that read the X clipboard or keep screenshots through it.
let runRef: Run;
// Friend B of the Dev Boat, seeded before the program starts.
let friendB: TestUser;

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

/** A place to find: what is typed, and the suggestion to take (the only one when absent). */
type Wanted = { query: string; pick?: string };

const OPTIONS_SCRIPT =
  'return [...document.querySelectorAll(\'[role="listbox"][aria-label="Place suggestions"] [role="option"]\')].map((o) => [o.textContent, o.getAttribute("aria-selected") === "true"]);';

/**
 * Types the query into the place field LABEL and takes the wanted suggestion with the keyboard:
 * Arrow Down until it is the selected one, then Enter. A pick among several has to move.
 */
async function choosePlace(page: Page, session: Session, label: string, want: Wanted) {
  const field = await page.field(label);
  await page.fill(field, want.query);
  let options: [string, boolean][] = [];
  const index = await until(`the suggestions for "${want.query}"`, async () => {
    options = await page.run<[string, boolean][]>(OPTIONS_SCRIPT);
    const at = want.pick ? options.findIndex(([t]) => t.includes(want.pick as string)) : 0;
    return options.length > 0 && at >= 0 && { at };
  }).catch((e: Error) => {
    throw new Error(`${e.message}; the suggestions: ${show(options)}`);
  });
  if (want.pick) check(index.at > 0, `"${want.pick}" is first of ${show(options)}`);
  for (let i = 0; i < Math.max(1, index.at); i++) await session.sendKeys(field, KEY_DOWN);
  options = await page.run<[string, boolean][]>(OPTIONS_SCRIPT);
  const selected = options.find(([, s]) => s)?.[0] ?? '';
  check(
    selected.includes(want.pick ?? options[0]?.[0] ?? ''),
    `after Arrow Down the selected suggestion is ${show(selected)} of ${show(options)}`,
  );
  await session.sendKeys(field, KEY_ENTER);
  if (want.pick) await page.waitText(`${label} · ${want.pick}`);
}

/** Makes a route of three places through the form. */
async function newRoute(w: World, places: [Wanted, Wanted, Wanted]) {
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

type Xy = { x: number; y: number };

/** The route map's waypoint badges: centre (viewport px), size, and what each shows. */
const badgesOnMap = (page: Page) =>
  page.run<{ x: number; y: number; w: number; text: string; dot: boolean }[]>(
    `return [...document.querySelectorAll('.route-editor-map .route-waypoint')].map((b) => {
       const r = b.getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2, w: r.width,
                text: b.textContent, dot: b.classList.contains('dot') };
     });`,
  );

/** The window's picture as a PNG in the run's work folder, and its pixels per CSS px. */
async function screenshot(page: Page, name: string): Promise<{ png: string; scale: number }> {
  const png = runRef.work(name);
  writeFileSync(png, await page.session.screenshot());
  return { png, scale: await page.run<number>('return window.devicePixelRatio || 1;') };
}

/** Keeps a failing screenshot with the run's artifacts. */
function keep(png: string, name: string) {
  const dir = join(runRef.artifacts, 'trip-planner');
  mkdirSync(dir, { recursive: true });
  copyFileSync(png, join(dir, name));
}

/**
 * Real X pointer input on the program's window (whose capture has the page at its origin): a
 * press at the first point (viewport px), a move through the rest, a release at the last. A
 * badge's drag follows its pointer capture, which only real input carries past the badge.
 */
async function pointerGesture(page: Page, points: Xy[]): Promise<void> {
  const scale = await page.run<number>('return window.devicePixelRatio || 1;');
  const window = await runRef.captureWindow(runRef.work('gesture.png'));
  check(window, 'no Berthlark window could be captured');
  const at = (p: Xy) => [
    'mousemove',
    '--window',
    window,
    String(Math.round(p.x * scale)),
    String(Math.round(p.y * scale)),
  ];
  const [press, ...moves] = points;
  check(press, 'a gesture without points');
  const cmd = ['xdotool', ...at(press), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2'];
  for (const p of moves) cmd.push(...at(p), 'sleep', '0.08');
  cmd.push('sleep', '0.2', 'mouseup', '1', 'sleep', '0.3');
  await runRef.output(cmd);
}

const tableRows = (page: Page) =>
  page.run<number>('return document.querySelectorAll(".route-table tbody tr").length;');

const depthSummary = (page: Page) =>
  page.run<string>('return document.querySelector(".route-card summary")?.textContent ?? "";');

/**
 * The pixels of the map in the colour of the dashed preview: the half-opaque orange over its
 * casing over the bay's water. A screenshot is kept with the artifacts for a failure's sake.
 */
async function previewPixels(page: Page, name: string): Promise<{ count: number }> {
  await page.run(
    "document.querySelector('.route-editor-map').scrollIntoView({ block: 'center' });",
  );
  // The map redraws within a few frames of a change; a second is ample.
  await sleep(1000);
  const box = await page.run<{ x: number; y: number; width: number; height: number }>(
    `const r = document.querySelector('.route-editor-map').getBoundingClientRect();
     return { x: r.left, y: r.top, width: r.width, height: r.height };`,
  );
  const { png, scale } = await screenshot(page, name);
  keep(png, name);
  const scaled = {
    x: box.x * scale,
    y: box.y * scale,
    width: box.width * scale,
    height: box.height * scale,
  };
  return { count: await countInBox(runRef.root, png, scaled, PREVIEW, PREVIEW_TOLERANCE) };
}

/** B's own REST read of the Dev Boat's float plan, until it answers STATUS. */
async function friendReads(status: number): Promise<void> {
  let got = 0;
  await until(`B's read of the float plan answering ${status}`, async () => {
    got = (await getDoc(PLAN, friendB.idToken)).status;
    return got === status;
  }).catch((e: Error) => {
    throw new Error(`${e.message}; last HTTP ${got}`);
  });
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
      title: 'A new route from three places found by name, picked with Arrow Down and Enter',
      async run(w) {
        const before = (await placeRequests()).length;
        // "dock" and "marina" each find several places; the wanted one is never the first.
        await newRoute(w, [
          { query: 'dock', pick: 'Anchorage Dock' },
          { query: 'fuel' },
          { query: 'marina', pick: 'Harbourtown Municipal Marina' },
        ]);
        const route = await storedRoute(w.page);
        check(
          route?.waypoints.length === 3 && route.waypoints.every((p) => p.via === 'placed'),
          `lt_trip_route: ${show(route)}`,
        );
        check(
          route.waypoints[0]?.name.includes('Anchorage Dock') &&
            route.waypoints[2]?.name.includes('Harbourtown Municipal Marina'),
          `the picked places: ${show(route.waypoints.map((p) => p.name))}`,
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
          // The client starts them a second apart (its unit tests hold that on a fake clock); the
          // stand-in stamps them once a request is in, after a TLS handshake of its own, which on
          // a busy machine moves one arrival by up to a few hundred ms. A burst would not be.
          if (prev)
            check(
              r.at - prev.at >= 500,
              `searches ${r.at - prev.at} ms apart: ${show(log.map((x) => [x.query.q, x.at]))}`,
            );
        }
      },
    },
    {
      title: 'The map shows badges "1" and "3" and a dot; a speed gives the running time',
      async run({ page }) {
        let seen: Awaited<ReturnType<typeof badgesOnMap>> = [];
        await until('the badges and the dot on the map', async () => {
          seen = await badgesOnMap(page);
          return show(seen.map((b) => (b.dot ? '•' : b.text))) === show(['1', '•', '3']);
        }).catch((e: Error) => {
          throw new Error(`${e.message}; the badges: ${show(seen)}`);
        });
        // The pixels: each badge's orange ring, and the dot's dark centre ringed in orange.
        let misses: string[] = [];
        let shot = '';
        const end = Date.now() + 60_000;
        do {
          if (misses.length) await sleep(1000);
          seen = await badgesOnMap(page);
          const { png, scale } = await screenshot(page, 'planner-map.png');
          shot = png;
          misses = [];
          for (const b of seen) {
            // Eight points round the middle of the ring: a ring, not the route's orange line
            // under the badge, colours most of them.
            const r = b.w / 2 - (b.dot ? 0.9 : 1);
            const round = [0, 1, 2, 3, 4, 5, 6, 7].map((k) => ({
              x: (b.x + r * Math.cos((k * Math.PI) / 4)) * scale,
              y: (b.y + r * Math.sin((k * Math.PI) / 4)) * scale,
            }));
            const ring = (await pixelsAt(runRef.root, png, round)).filter((c) => c && orange(c));
            if (ring.length < 5)
              misses.push(
                `the badge "${b.text}" at ${b.x},${b.y} has ${ring.length} of 8 ring points orange`,
              );
            if (b.dot) {
              const [c] = await pixelsAt(runRef.root, png, [{ x: b.x * scale, y: b.y * scale }]);
              if (!c || c.some((v) => v > DARK_MAX))
                misses.push(`the dot's centre is ${show(c)}, not dark`);
            }
          }
        } while (misses.length && Date.now() < end);
        if (misses.length) {
          keep(shot, 'planner-map.png');
          throw new Error(misses.join('; '));
        }
        await setAndLeave(page, 'Planned speed (kn)', '6');
        await until('the running time', async () => / running/.test(await page.bodyText()));
      },
    },
    {
      title: 'A departure gives the arrival',
      async run({ page }) {
        await setAndLeave(page, 'Departure', '2026-12-20T09:30');
        await page.waitText('arrive ');
      },
    },
    {
      title: '"Auto-route": "Building…", the dashed preview; "Use this path": the report stays',
      async run({ page }) {
        await page.clickText('Auto-route', { selector: 'button' });
        // The button reads "Building…" while the path is built (seconds here).
        await until('"Building…" on the button', () => page.find('Building…', 'button'), 30_000);
        await until('"Use this path"', () => page.find('Use this path', 'button'), 180_000);
        const shown = await previewPixels(page, 'preview-shown.png');
        await page.clickText('Use this path', { selector: 'button' });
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
        // The dashed preview went with the plan's path taken as the route's own.
        const after = await previewPixels(page, 'preview-gone.png');
        check(
          shown.count >= 50 && after.count * 4 <= shown.count,
          `preview pixels: ${shown.count} while shown, ${after.count} after "Use this path"`,
        );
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
      title:
        '"Edit route": a tap on open water adds a waypoint, a 40 px drag moves badge 2, the depth result goes',
      async run({ page }) {
        await page.clickText('Edit route', { selector: 'button' });
        let badges = await until('the badges numbered for editing', async () => {
          const b = await badgesOnMap(page);
          return b.length > 2 && b.every((x) => !x.dot) && b;
        });
        // The map in the middle of the window: gestures land only inside the viewport.
        await page.run(
          "document.querySelector('.route-editor-map').scrollIntoView({ block: 'center' });",
        );
        await sleep(1000);
        badges = await badgesOnMap(page);
        const view = await page.run<{ left: number; top: number; right: number; bottom: number }>(
          `const r = document.querySelector('.route-editor-map').getBoundingClientRect();
           return { left: Math.max(0, r.left), top: Math.max(0, r.top),
                    right: Math.min(innerWidth, r.right), bottom: Math.min(innerHeight, r.bottom) };`,
        );
        const inView = (p: Xy) =>
          p.x > view.left + 20 &&
          p.x < view.right - 20 &&
          p.y > view.top + 20 &&
          p.y < view.bottom - 20;
        const rows = await tableRows(page);
        const before = await storedRoute(page);
        // The midpoint of a leg lies on the planned path, which runs over water; the first one
        // clear of every badge takes the tap.
        const clear = (p: Xy) => badges.every((b) => Math.hypot(b.x - p.x, b.y - p.y) >= 24);
        const tapAt = badges
          .slice(1)
          .map((b, i) => ({
            x: (b.x + (badges[i] as Xy).x) / 2,
            y: (b.y + (badges[i] as Xy).y) / 2,
          }))
          .find((p) => clear(p) && inView(p));
        check(tapAt, `no leg of the route is clear of its badges: ${show(badges)}`);
        await pointerGesture(page, [tapAt]);
        await until('a row more in the table', async () => (await tableRows(page)) === rows + 1);
        await until(
          'the added waypoint saved',
          async () =>
            (await storedRoute(page))?.waypoints.length === (before?.waypoints.length ?? 0) + 1,
        );

        // Badge 2 may sit under the map's own controls: the map is panned to bring it inward.
        const hit = (p: Xy) =>
          page.run<boolean>(
            `const b = document.querySelectorAll('.route-editor-map .route-waypoint')[1];
             return document.elementFromPoint(arguments[0], arguments[1]) === b;`,
            p.x,
            p.y,
          );
        let b2 = (await badgesOnMap(page))[1];
        check(b2, 'badge 2');
        if (!(await hit(b2)) || !inView(b2)) {
          const mid = { x: (view.left + view.right) / 2, y: (view.top + view.bottom) / 2 };
          const by = { x: (mid.x - b2.x) / 2, y: (mid.y - b2.y) / 2 };
          badges = await badgesOnMap(page);
          const grid = [0.3, 0.5, 0.7, 0.2, 0.8];
          const from = grid
            .flatMap((fy) =>
              grid.map((fx) => ({
                x: view.left + fx * (view.right - view.left),
                y: view.top + fy * (view.bottom - view.top),
              })),
            )
            .find((p) => clear(p) && inView({ x: p.x + by.x, y: p.y + by.y }));
          check(from, `no free point to pan the map from: ${show(badges)}`);
          const steps = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10].map((k) => ({
            x: from.x + (by.x * k) / 10,
            y: from.y + (by.y * k) / 10,
          }));
          await pointerGesture(page, [from, ...steps]);
          await sleep(2000);
          b2 = (await badgesOnMap(page))[1];
          check(b2 && (await hit(b2)), `badge 2 still covered after the pan: ${show(b2)}`);
        }
        const second = (await storedRoute(page))?.waypoints[1];
        check(second && b2 && inView(b2), `a second waypoint and its badge in view: ${show(b2)}`);
        // Towards the side of the map with room for it.
        const dir = inView({ x: b2.x + 40, y: b2.y }) ? 1 : -1;
        const drag = [0, 5, 10, 15, 20, 25, 30, 35, 40].map((dx) => ({
          x: b2.x + dir * dx,
          y: b2.y,
        }));
        await pointerGesture(page, drag);
        await until('badge 2 moved in lt_trip_route', async () => {
          const now = (await storedRoute(page))?.waypoints[1];
          return now !== undefined && (now.lat !== second.lat || now.lon !== second.lon);
        });
        const moved = (await badgesOnMap(page))[1];
        check(
          moved && Math.abs(moved.x - (b2.x + dir * 40)) <= 3 && Math.abs(moved.y - b2.y) <= 3,
          `badge 2 from ${show(b2)} to ${show(moved)}`,
        );
        const summary = await depthSummary(page);
        check(
          !summary.endsWith('and the charted depth on every leg'),
          `the depth result stays: ${show(summary)}`,
        );
        // The tapped waypoint is still the selected one: removed, the route has its one stop.
        await page.clickText('Remove waypoint', { selector: 'button' });
        await until(
          'the tapped waypoint removed',
          async () =>
            (await storedRoute(page))?.waypoints.length === (before?.waypoints.length ?? 0),
        );
        // Editing off again.
        await page.clickText('Edit route', { selector: 'button' });
        await until('the stop badges back as dots', async () =>
          (await badgesOnMap(page)).some((b) => b.dot),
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
      title: '"Share" for friend B: B reads the plan; "Stop sharing": B is refused',
      async run({ page }) {
        await friendReads(403);
        await page.clickText('Share', { selector: '.float-plan-friend button' });
        await page.waitText(`${friendB.email} can read your float plan until it expires.`);
        await friendReads(200);
        await page.clickText('Stop sharing', { selector: '.float-plan-friend button' });
        await friendReads(403);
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
        await newRoute(w, [
          { query: 'municipal marina' },
          { query: 'fuel dock' },
          { query: 'anchorage dock' },
        ]);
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
    // Friend B: a confirmed account with a friend record on the Dev Boat from an accepted
    // invite, written past the rules as the cloud writes invites.
    friendB = await createUser({ verified: true });
    const now = Date.now();
    const invite = `inv_trip_${friendB.uid.slice(0, 12)}`;
    const friendSeeds = await Promise.all([
      patchDoc(
        `friendInvites/${invite}`,
        {
          vehicleId: DEV_VID,
          vehicleName: 'Dev Boat',
          invitedBy: DEV.uid,
          friendEmail: friendB.email,
          status: 'accepted',
          expiresAt: now + 86_400_000,
          acceptedBy: friendB.uid,
          acceptedAt: now,
        },
        'owner',
      ),
      patchDoc(
        `vehicles/${DEV_VID}/friends/${friendB.uid}`,
        {
          uid: friendB.uid,
          email: friendB.email,
          categories: [],
          categoriesExpireAt: 0,
          autoAccept: false,
          inviteId: invite,
          addedAt: now,
        },
        'owner',
      ),
    ]);
    if (friendSeeds.some((r) => r.status !== 200)) {
      run.fail('trip-planner: friend B is seeded', show(friendSeeds.map((r) => r.status)));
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
