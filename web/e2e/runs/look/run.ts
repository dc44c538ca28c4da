// The program as a user sees it, from the X server: the window's icon (_NET_WM_ICON, from the
// icon set the build makes), the desktop entry, and a screenshot of the tab bar whose first glyph
// must draw in colour, not as the missing-glyph box; a run with the colour emoji font hidden from
// fontconfig shows the box, so the check can tell the two apart.
import { readFileSync, writeFileSync } from 'node:fs';
import type { Run } from '../../runner/context.js';
import { readText, Refusal, sleep, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const desktop = (run: Run) => `${run.build}/com.zt5corp.berthlark.desktop`;

/** Runs the glyph suite, screenshots the glyph's rectangle and gives its strongly coloured pixels. */
async function lookShot(
  run: Run,
  label: string,
  env: Record<string, string> = {},
): Promise<number> {
  const s = run.startSuite(label, null, { env, timeout: 300 });
  let ended = false;
  void s.done.then(() => (ended = true));
  let rect = '';
  for (let i = 0; i < 1200 && !rect && !ended; i++) {
    rect = /^glyph-rect (.*)$/m.exec(readText(s.out))?.[1] ?? '';
    if (!rect) await sleep(100);
  }
  rect ||= /^glyph-rect (.*)$/m.exec(readText(s.out))?.[1] ?? '';
  if (!rect) {
    await s.done;
    throw new Refusal(
      `no glyph-rect line: ${tail(readText(s.out), 400)} ${tail(readText(s.err), 300)}`,
    );
  }
  const geo = await run.output(['xwininfo', '-name', 'Berthlark']);
  const x = Number(/Absolute upper-left X: *(\d+)/.exec(geo)?.[1]);
  const y = Number(/Absolute upper-left Y: *(\d+)/.exec(geo)?.[1]);
  await run.output(['import', '-window', 'root', '-depth', '8', `rgb:${run.work(`${label}.rgb`)}`]);
  const icon = await run
    .output([
      'xprop',
      '-len',
      '4000000',
      '-name',
      'Berthlark',
      '-notype',
      '-f',
      '_NET_WM_ICON',
      '32c',
      '_NET_WM_ICON',
    ])
    .catch((e: Error) => e.message);
  writeFileSync(run.work(`${label}.icon`), icon);
  const cls = await run
    .output(['xprop', '-name', 'Berthlark', '-notype', 'WM_CLASS'])
    .catch((e: Error) => e.message);
  writeFileSync(run.work(`${label}.class`), cls);
  await s.done;
  run.recordLines(s.out, `${label}: `);
  const [rx, ry, rw, rh] = rect.split(' ').map(Number) as [number, number, number, number];
  const W = 1024;
  const px = readFileSync(run.work(`${label}.rgb`));
  let coloured = 0;
  for (let yy = y + ry; yy < y + ry + rh; yy++)
    for (let xx = x + rx; xx < x + rx + rw; xx++) {
      const i = (yy * W + xx) * 3;
      const c = [px[i] ?? 0, px[i + 1] ?? 0, px[i + 2] ?? 0];
      if (Math.max(...c) - Math.min(...c) > 60) coloured++;
    }
  return coloured;
}

/** The WxH of each image of an xprop _NET_WM_ICON answer, "(flat)" after one without transparent corners and an opaque centre. */
function iconSizes(text: string): string {
  const v = (text.split('=')[1] ?? '')
    .split(',')
    .map((s) => Number(s.trim()))
    .filter((n) => !Number.isNaN(n));
  const out: string[] = [];
  for (let i = 0; i + 2 <= v.length;) {
    const w = v[i] as number;
    const h = v[i + 1] as number;
    const px = v.slice(i + 2, i + 2 + w * h);
    if (!w || px.length !== w * h) break;
    const alpha = (ax: number, ay: number) => (px[ay * w + ax] as number) >>> 24;
    out.push(`${w}x${h}${alpha(0, 0) === 0 && alpha(w >> 1, h >> 1) === 255 ? '' : '(flat)'}`);
    i += 2 + w * h;
  }
  return out.join(' ');
}

const NO_EMOJI = `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont><glob>*NotoColorEmoji*</glob></rejectfont></selectfont>
</fontconfig>
`;

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  steps: async (run) => {
    const has = (file: string, line: string) => {
      if (!readText(file).split('\n').includes(line))
        throw new Refusal(`no line "${line}" in ${file}`);
    };
    try {
      const coloured = await lookShot(run, 'look-glyphs');
      await run.check(
        `look: the first tab glyph draws in colour (${coloured} coloured pixels)`,
        () => {
          if (coloured < 20) throw new Refusal(`${coloured} coloured pixels`);
        },
      );
      await run.check("look: the window's icons are the build's sizes", () => {
        const got = iconSizes(readText(run.work('look-glyphs.icon')));
        if (got !== '16x16 32x32 48x48 64x64 128x128 256x256') throw new Refusal(got);
      });
    } catch (e) {
      run.fail('look: the first tab glyph draws in colour', (e as Error).message);
    }
    writeFileSync(run.work('no-emoji.conf'), NO_EMOJI);
    try {
      const hidden = await lookShot(run, 'look-no-emoji', {
        FONTCONFIG_FILE: run.work('no-emoji.conf'),
      });
      await run.check(
        `look: without the colour emoji font the same glyph is the grey box (${hidden} coloured pixels)`,
        () => {
          if (hidden >= 5) throw new Refusal(`${hidden} coloured pixels`);
        },
      );
    } catch (e) {
      run.fail(
        'look: without the colour emoji font the same glyph is the grey box',
        (e as Error).message,
      );
    }
    await run.checkCmd('look: the colour emoji font is installed', [
      'fc-list',
      '-q',
      ':family=Noto Color Emoji',
    ]);
    await run.check('look: the desktop entry names the icon', () =>
      has(desktop(run), 'Icon=com.zt5corp.berthlark'),
    );
    const cls =
      /^WM_CLASS = "[^"]*", "([^"]*)"$/m.exec(readText(run.work('look-glyphs.class')))?.[1] ??
      'none';
    await run.check(`look: the desktop entry's StartupWMClass is the window's class (${cls})`, () =>
      has(desktop(run), `StartupWMClass=${cls}`),
    );
    await run.checkCmd('look: the desktop entry is valid', ['desktop-file-validate', desktop(run)]);
  },
});
