// The route-editor run's steps (run.ts): the page suite prints what it wants done in window
// pixels ("route-editor: gesture <json>", "route-editor: capture <json>"); the steps play each
// gesture with xdotool on the program's window or check the window capture, then set the map
// services stand-in's signal the suite waits on.
import { copyFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { readText, Refusal, sleep, type Run } from '../../runner/context.js';
import { mapPixels, type PixelCheck } from '../../runner/mapPixels.js';

const CHARTS = 'http://127.0.0.1:8790';
// Page elements come back a few levels off their CSS colour.
const TOLERANCE = 8;
// The near-black mark comes back darker still: #0a0f1d read as rgb(3,6,23).
const DARK_TOLERANCE = 10;

type Xy = [number, number];

interface Gesture {
  id: string;
  /** The press, then each step of the move; released at the last. */
  points: Xy[];
}

interface Capture {
  unknownBadge: Xy;
  shallowDot: Xy;
  hazardSample: Xy;
}

async function signal(name: string): Promise<void> {
  const r = await fetch(`${CHARTS}/__testbed/signal/${name}`, { method: 'POST' });
  if (r.status !== 200) throw new Refusal(`signal ${name}: ${r.status}`);
}

/**
 * Plays G on the window whose capture has the page at its origin: among the windows of that
 * name others are offset from it, and a press there lands beside the point.
 */
async function play(run: Run, g: Gesture): Promise<void> {
  const window = await run.captureWindow(run.work('gesture.png'));
  if (!window) throw new Refusal('no Berthlark window could be captured');
  const at = ([x, y]: Xy) => ['mousemove', '--window', window, String(x), String(y)];
  const [press, ...moves] = g.points;
  if (!press) throw new Refusal(`gesture ${g.id} has no points`);
  const cmd = ['xdotool', ...at(press), 'sleep', '0.3', 'mousedown', '1', 'sleep', '0.2'];
  for (const p of moves) cmd.push(...at(p), 'sleep', '0.08');
  cmd.push('sleep', '0.2', 'mouseup', '1', 'sleep', '0.3');
  await run.output(cmd);
}

/** Captures the window until the colours are right or 120 s have passed. */
async function checkCapture(run: Run, c: Capture): Promise<void> {
  const pt = ([x, y]: Xy) => ({ x, y });
  const want: PixelCheck[] = [
    {
      name: 'the unknown badge 5 px left of its centre',
      ...pt([c.unknownBadge[0] - 5, c.unknownBadge[1]]),
      want: '#ef4444',
      tolerance: TOLERANCE,
    },
    {
      name: 'the unknown badge centre (its mark)',
      ...pt(c.unknownBadge),
      want: '#0a0f1d',
      tolerance: DARK_TOLERANCE,
    },
    { name: 'the shallow dot', ...pt(c.shallowDot), want: '#ff2e9a', tolerance: TOLERANCE },
    {
      name: 'the hazard diamond 8.5 px right of its sample',
      ...pt([c.hazardSample[0] + 8.5, c.hazardSample[1]]),
      want: '#b06bff',
      tolerance: TOLERANCE,
    },
  ];
  const png = run.work('route-editor.png');
  let misses = ['no screenshot taken'];
  const end = Date.now() + 120_000;
  while (misses.length && Date.now() < end) {
    misses =
      (await run.captureWindow(png)) !== null
        ? await mapPixels(run.root, png, want)
        : ['no window could be captured'];
    if (misses.length) await sleep(1000);
  }
  if (misses.length) {
    const dir = join(run.artifacts, 'route-editor');
    mkdirSync(dir, { recursive: true });
    copyFileSync(png, join(dir, 'route-editor.png'));
    throw new Refusal(misses.join('; '));
  }
}

export async function routeEditor(run: Run): Promise<void> {
  if (!(await run.startChartServices('route-editor'))) return;

  const suite = run.startSuite(
    'route-editor',
    { charts: CHARTS },
    { script: run.script('routeEditor.ts') },
  );
  let ended = false;
  void suite.done.then(() => (ended = true));
  const handled = new Set<string>();
  while (!ended) {
    const text = readText(suite.out);
    for (const m of text.matchAll(/^route-editor: (gesture|capture) (.*)$/gm)) {
      const [line, kind, json] = m as unknown as [string, string, string];
      if (handled.has(line)) continue;
      handled.add(line);
      if (kind === 'capture') {
        await run.check(
          'route-editor: the capture shows the unknown badge, the shallow dot and the hazard diamond',
          () => checkCapture(run, JSON.parse(json) as Capture),
        );
        await signal('captured');
      } else {
        const g = JSON.parse(json) as Gesture;
        await run.check(`route-editor: xdotool plays the ${g.id} gesture`, () => play(run, g));
        await signal(g.id);
      }
    }
    await sleep(200);
  }
  await run.suiteEnded('route-editor', suite);
}
