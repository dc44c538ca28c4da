// The voyages run's steps (run.ts): the dev account records "Harbour run" from the NMEA feed on
// the Location page, the program is closed and started again mid-voyage, the voyage ends into
// its cloud documents, opens as a track on the map (checked on a window capture) and is
// deleted. Each step is one case.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { readDoc } from 'testbed/lib/client.js';
import { runQuery } from 'testbed/lib/firestoreRest.js';
import { haversineM } from '../../../src/core/geo.js';
import { sleep, type Run } from '../../runner/context.js';
import { DEV, DEV_VID, signInAsDev } from '../../runner/devSeed.js';
import { pixelInBox } from '../../runner/mapPixels.js';
import { until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';

const NAME = 'Harbour run';
const CARD = 'section[aria-label="Voyage history"]';
const VOYAGE_ID = /^[0-9]{13}_[a-z0-9]{6}$/;
const TRACK_COLOUR = '#0b7a4c';
// The web view composites the map a few levels off the style's colour.
const TRACK_TOLERANCE = 8;
/** Half the side of the square around the map's centre searched for the track. */
const CENTRE_PX = 6;
// Six fixes take half a minute of the feed; the rest is room for a busy machine.
const SIX_FIXES_MS = 90_000;

interface World {
  run: Run;
  driven: Driven;
  session: Session;
  page: Page;
  id?: string;
  started?: string;
  count?: number;
  fixCount?: number;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

const show = (v: unknown) => JSON.stringify(v);
const voyagePath = (id: string) => `vehicles/${DEV_VID}/voyages/${id}`;

/** A row of the voyage card by its label, as shown (null while absent). */
function cardRow(page: Page, label: string): Promise<string | null> {
  return page.run<string | null>(
    `const el = document.querySelector(arguments[0] + ' [data-row="' + arguments[1] + '"]');
     return el ? el.textContent : null;`,
    CARD,
    label,
  );
}

async function openLocation(page: Page): Promise<void> {
  await page.clickText('Vessel', { selector: 'nav button' });
  await page.clickText('Location', { selector: 'nav button' });
  await page.waitText('Voyage history');
}

/** The card's badge: "Recording" or "Off". */
async function badge(page: Page): Promise<string | null> {
  return page.run<string | null>(
    `const b = document.querySelector(arguments[0] + ' h3 .badge'); return b ? b.textContent : null;`,
    CARD,
  );
}

async function fixesRecorded(page: Page): Promise<number> {
  return Number(await cardRow(page, 'Fixes recorded'));
}

function steps(): Step<World>[] {
  return [
    {
      title: `Signed in through the form as ${DEV.email}, "Vessel" → "Location" shows "Voyage history" and "Off"`,
      async run({ page }) {
        await signInAsDev(page);
        await openLocation(page);
        await until('the badge "Off"', async () => (await badge(page)) === 'Off');
      },
    },
    {
      title: `Name "${NAME}", "Start voyage": "Recording", the local state and its document`,
      async run(w) {
        const { page } = w;
        await page.fillField('Name', NAME);
        await page.clickText('Start voyage', { selector: 'button' });
        await until('the badge "Recording"', async () => (await badge(page)) === 'Recording');
        const state = JSON.parse((await page.storage('lt_voyage_active')) ?? 'null') as {
          id?: string;
          vid?: string;
        } | null;
        check(
          state && VOYAGE_ID.test(state.id ?? '') && state.vid === DEV_VID,
          `lt_voyage_active: ${show(state)}`,
        );
        w.id = state.id;
        const doc = await until('the voyage document', () => readDoc(voyagePath(state.id ?? '')));
        check(doc.endedAt === null && doc.name === NAME, `the document: ${show(doc)}`);
      },
    },
    {
      title: `"Fixes recorded" reaches 6 within ${SIX_FIXES_MS / 1000} s`,
      async run(w) {
        await until(
          '"Fixes recorded" at 6',
          async () => (await fixesRecorded(w.page)) >= 6,
          SIX_FIXES_MS,
        );
        w.started = (await cardRow(w.page, 'Started')) ?? '';
        w.count = await fixesRecorded(w.page);
      },
    },
    {
      title:
        'Closed and started again: no sign-in form, "Recording" since the same start, counting on',
      async run(w) {
        await w.session.close();
        const { session, page } = await openProgram(w.driven);
        Object.assign(w, { session, page });
        await openLocation(page);
        check(!(await page.bodyText()).includes('Berthlark Login'), 'the sign-in form shows');
        await until('the badge "Recording"', async () => (await badge(page)) === 'Recording');
        const started = await cardRow(page, 'Started');
        check(started === w.started, `"Started" reads ${show(started)}, was ${show(w.started)}`);
        const before = w.count ?? 0;
        await until(
          `"Fixes recorded" past ${before}`,
          async () => (await fixesRecorded(page)) > before,
        );
      },
    },
    {
      title: '"End voyage": "Finishing…", "Off", the row in miles, and the summary from chunk "0"',
      async run(w) {
        const { page } = w;
        const id = w.id ?? '';
        // The end can be quicker than a poll: the page notes whether "Finishing…" ever showed.
        await page.run(
          `window.__finishingSeen = false;
           const card = document.querySelector(arguments[0]);
           new MutationObserver(() => {
             if (card.textContent.includes('Finishing…')) window.__finishingSeen = true;
           }).observe(card, { subtree: true, childList: true, characterData: true });`,
          CARD,
        );
        await page.clickText('End voyage', { selector: 'button' });
        await until('the badge "Off"', async () => (await badge(page)) === 'Off');
        check(
          await page.run<boolean>('return window.__finishingSeen === true;'),
          'no "Finishing…"',
        );
        // The list is read again once the end is written: the row turns from "in progress".
        let row: string | null = null;
        await until('the row of the ended voyage', async () => {
          row = await page.run<string | null>(
            `const li = document.querySelector(arguments[0] + ' li[data-voyage="' + arguments[1] + '"]');
             return li ? li.innerText : null;`,
            CARD,
            id,
          );
          return !!row && row.includes(NAME) && /\d+\.\d mi · \d+ (s|m|h \d+ m|d \d+ h)/.test(row);
        }).catch((e: Error) => {
          throw new Error(`${e.message}; the row reads ${show(row)}`);
        });
        const doc = await readDoc(voyagePath(id));
        const chunk = await readDoc(`${voyagePath(id)}/chunks/0`);
        const flat = (chunk?.fixes ?? []) as number[];
        const fixes = Array.from({ length: Math.floor(flat.length / 3) }, (_, i) => ({
          ts: flat[3 * i] as number,
          lat: flat[3 * i + 1] as number,
          lon: flat[3 * i + 2] as number,
        }));
        check(
          doc && typeof doc.endedAt === 'number' && doc.chunkCount === 1,
          `the document: ${show(doc)}`,
        );
        check(
          doc.fixCount === fixes.length,
          `fixCount ${show(doc.fixCount)}, ${fixes.length} in chunk 0`,
        );
        const gaps = fixes.slice(1).map((f, i) => f.ts - (fixes[i]?.ts ?? 0));
        check(
          gaps.every((g) => g >= 3_000),
          `the gaps between fixes: ${show(gaps)}`,
        );
        const distance = fixes
          .slice(1)
          .reduce((sum, f, i) => sum + haversineM(fixes[i] ?? f, f), 0);
        check(
          Math.abs((doc.distanceM as number) - distance) <= 0.5,
          `distanceM ${show(doc.distanceM)}, the fixes' sum ${distance}`,
        );
        w.fixCount = fixes.length;
      },
    },
    {
      title: 'Opening it shows "Fixes" and the track drawn on the map',
      async run(w) {
        const { page, run } = w;
        await page.clickText(NAME, { selector: `${CARD} li button` });
        await until(
          `"Fixes" at ${w.fixCount}`,
          async () => (await cardRow(page, 'Fixes')) === String(w.fixCount),
        );
        // The map is centred on the middle fix, a point of the line: the track crosses the
        // map's centre, away from any control of the page.
        const centre = async () => {
          const r = await page.run<{ x: number; y: number } | null>(
            `const map = document.querySelector(arguments[0] + ' .vessel-map-canvas');
             if (!map) return null;
             // The card sits low on the page: the map is brought into the window first.
             map.scrollIntoView({ block: 'center' });
             const r = map.getBoundingClientRect();
             const s = window.devicePixelRatio;
             return r.width > 0 ? { x: (r.left + r.width / 2) * s, y: (r.top + r.height / 2) * s } : null;`,
            CARD,
          );
          check(r, 'the map of the track is gone');
          return {
            x: r.x - CENTRE_PX,
            y: r.y - CENTRE_PX,
            width: 2 * CENTRE_PX,
            height: 2 * CENTRE_PX,
          };
        };
        const png = run.work('voyage-track.png');
        let box = await until('the map of the track', () => centre().catch(() => null));
        let found: { x: number; y: number } | null = null;
        const end = Date.now() + 120_000;
        while (!found && Date.now() < end) {
          box = await centre();
          if (await run.captureWindow(png)) {
            found = await pixelInBox(run.root, png, box, TRACK_COLOUR, TRACK_TOLERANCE);
          }
          if (!found) await sleep(1000);
        }
        if (!found) {
          const dir = join(run.artifacts, 'voyages');
          mkdirSync(dir, { recursive: true });
          copyFileSync(png, join(dir, 'voyage-track.png'));
          throw new Error(
            `no pixel of ${TRACK_COLOUR} ±${TRACK_TOLERANCE} around the map's centre ${show(box)}`,
          );
        }
      },
    },
    {
      title: '"🗑", the question, "Delete": "No voyages recorded yet." and no document left',
      async run({ page, id }) {
        check(id, 'no voyage was started');
        await page.clickText('🗑', { selector: `${CARD} button` });
        await page.waitText('Delete this voyage and its track? This cannot be undone.');
        await page.clickText('Delete', { selector: '[role=dialog] button' });
        await page.waitText('No voyages recorded yet.');
        check((await readDoc(voyagePath(id))) === null, 'the voyage document is still there');
        const chunks = await runQuery(`${voyagePath(id)}/chunks`, [], 'owner');
        check(chunks.status === 200 && chunks.docs.length === 0, `chunks left: ${show(chunks)}`);
      },
    },
  ];
}

export async function voyages(run: Run, driven: Driven): Promise<void> {
  const w = await runSteps<World>(run, steps(), {
    open: async () => ({ run, driven, ...(await openProgram(driven)) }),
  });
  await w?.session.close().catch(() => undefined);
}
