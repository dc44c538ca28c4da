// The vessel-map run's steps (run.ts): the launches, the screenshots and the stand-ins' logs.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { SERVICE_COLOURS } from 'testbed/charts/colours.js';
import { bay } from 'testbed/charts/world.js';
import { readText, Refusal, sleep, tail, type Run } from '../../runner/context.js';
import { mapPixels, type PixelCheck } from '../../runner/mapPixels.js';

const CHARTS = 'http://127.0.0.1:8790';
const CLOUD = 'http://127.0.0.1:8787';
const VESSEL_DOT = '#1e88e5';
// The web view composites page elements a few levels off their CSS colour (#1e88e5 reads as
// rgb(24,137,230)); the map's own canvas comes back within 2.
const DOT_TOLERANCE = 8;

interface Points {
  vessel: { x: number; y: number };
  land: { x: number; y: number };
  depth: { x: number; y: number };
}

interface Logged {
  path: string;
  query: Record<string, string>;
}

async function requests(base: string): Promise<Logged[]> {
  const r = await fetch(`${base}/__testbed/requests`);
  return ((await r.json()) as { requests: Logged[] }).requests;
}

async function control(base: string, method: string, path: string, body?: unknown) {
  const r = await fetch(`${base}/__testbed/${path}`, {
    method,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (r.status !== 200) throw new Refusal(`${method} ${path}: ${r.status} ${await r.text()}`);
}

/**
 * Once the suite prints its points, screenshots the window until the colours there are right
 * (tiles arrive over a while) or 120 s have passed; the case fails with the last misses. The
 * last screenshot stays in the run's folder; then the suite may go on.
 */
async function checkCapture(
  run: Run,
  out: string,
  label: string,
  name: string,
  checks: (p: Points) => PixelCheck[],
): Promise<void> {
  await run.check(name, async () => {
    let line = '';
    await run.until(() => {
      line = /^vessel-map: capture (.*)$/m.exec(readText(out))?.[1] ?? '';
      return line !== '';
    }, 300);
    if (!line) throw new Refusal(`no capture line: ${tail(readText(out), 400)}`);
    const want = checks(JSON.parse(line) as Points);
    const png = run.work(`${label}.png`);
    let misses: string[] = ['no screenshot taken'];
    const end = Date.now() + 120_000;
    while (misses.length && Date.now() < end) {
      // The program's toplevel among the windows of that name: the one that can be read.
      const windows = (await run.output(['xdotool', 'search', '--name', '^Berthlark$']))
        .split('\n')
        .map((w) => w.trim())
        .filter(Boolean);
      if (!windows.length) throw new Refusal('no Berthlark window');
      let taken = false;
      for (const w of windows) {
        if ((await run.exec(['import', '-window', w, `png:${png}`])) === 0) {
          taken = true;
          break;
        }
      }
      misses = taken ? await mapPixels(run.root, png, want) : ['no window could be captured'];
      if (misses.length) await sleep(1000);
    }
    if (misses.length) {
      const dir = join(run.artifacts, 'vessel-map');
      mkdirSync(dir, { recursive: true });
      copyFileSync(png, join(dir, `${label}.png`));
      throw new Refusal(misses.join('; '));
    }
  });
  await control(CHARTS, 'POST', 'signal/captured');
}

export async function vesselMap(run: Run): Promise<void> {
  if (!(await run.startChartServices('vessel-map'))) return;
  const args = (phase: string) => ({ phase, charts: CHARTS });

  // 1. The charted bay.
  const charted = run.startSuite('vessel-map', args('charted'));
  await checkCapture(
    run,
    charted.out,
    'vessel-map-charted',
    'vessel-map: the capture shows the vessel marker, the land and the 5-to-10 m area',
    (p) => [
      { name: 'the vessel', ...p.vessel, want: VESSEL_DOT, tolerance: DOT_TOLERANCE },
      { name: 'the land', ...p.land, want: '#e6d9ae', tolerance: 4 },
      { name: 'the 5-to-10 m area', ...p.depth, want: '#e3f1f9', tolerance: 4 },
    ],
  );
  await run.suiteEnded('vessel-map', charted);

  await run.check(
    'vessel-map: the cloud gave the coverage and its tiles at its version',
    async () => {
      const log = await requests(CLOUD);
      if (!log.some((r) => r.path === '/tiles/chart/meta.json'))
        throw new Refusal('no meta.json request');
      const v = String(bay.chart?.numTiles);
      if (!log.some((r) => /^\/tiles\/chart\/\d+\/\d+\/\d+\.mvt$/.test(r.path) && r.query.v === v))
        throw new Refusal(
          `no .mvt with v=${v}: ${log
            .map((r) => r.path)
            .join(' ')
            .slice(0, 400)}`,
        );
    },
  );
  await run.check(
    'vessel-map: the map asked for the street style, its glyphs and sprite, and no ENC Online image',
    async () => {
      const paths = (await requests(CHARTS)).map((r) => decodeURIComponent(r.path));
      const missing = [
        ['/styles/dark', (p: string) => p === '/styles/dark'],
        [
          'a Noto Sans Regular glyph range',
          (p: string) => /^\/fonts\/Noto Sans Regular\/\d+-\d+\.pbf$/.test(p),
        ],
        ['the sprite', (p: string) => /^\/sprites\/dark(@2x)?\.(json|png)$/.test(p)],
      ]
        .filter(([, has]) => !paths.some(has as (p: string) => boolean))
        .map(([what]) => what);
      if (missing.length) throw new Refusal(`missing ${missing.join(', ')}`);
      const enc = paths.filter((p) => p.includes('/ENCOnline/'));
      if (enc.length) throw new Refusal(`${enc.length} ENC Online requests`);
    },
  );

  // 2. No charts in the cloud; the Topo tiles fail until the page clears the fault.
  await control(CHARTS, 'POST', 'reset');
  await control(CLOUD, 'POST', 'tiles', { world: 'uncharted' });
  await control(CHARTS, 'POST', 'faults', {
    match: { method: 'GET', path: '/arcgis/rest/services/USGSTopo/*' },
    times: 100_000,
    respond: { status: 500, text: 'down' },
  });
  const uncharted = run.startSuite('vessel-map-uncharted', args('uncharted'));
  await checkCapture(
    run,
    uncharted.out,
    'vessel-map-uncharted',
    'vessel-map: without charts the 5-to-10 m point shows the ENC Online image',
    (p) => [
      { name: 'the vessel', ...p.vessel, want: VESSEL_DOT, tolerance: DOT_TOLERANCE },
      { name: 'the depth point', ...p.depth, want: SERVICE_COLOURS.encOnline, tolerance: 4 },
    ],
  );
  await run.suiteEnded('vessel-map-uncharted', uncharted);
  await run.check('vessel-map: without charts ENC Online exports were requested', async () => {
    const enc = (await requests(CHARTS)).filter((r) => r.path.includes('/ENCOnline/'));
    if (!enc.length) throw new Refusal('no ENC Online request');
    if (!enc.every((r) => r.query.display_params?.includes('ECDISParameters')))
      throw new Refusal('an ENC Online request without its display parameters');
  });
}
