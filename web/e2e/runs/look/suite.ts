// The tab bar's glyphs in the real program: the main layout of a local vehicle (nobody signed
// in), its first tab icon set on a neutral ground (grey text on white) so the screenshot the
// runner takes can tell a colour glyph from the grey missing-glyph box. Prints
// "glyph-rect X Y W H" in the window's pixels and waits for the runner's "shot taken".
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { equal, note, present, sleep, takeOverPage, test, until } from '../../harness';

test(
  'the tab bar of a local vehicle shows its icons',
  async () => {
    await takeOverPage();
    localStorage.clear();
    const vid = 'v_glyphs001';
    setItem(
      'lt_vehicles',
      JSON.stringify({ [vid]: { id: vid, config: { lt_vessel_name: 'Glyphs' } } }),
    );
    setItem('lt_active_vehicle_id', vid);
    setItem('lt_vessel_name', 'Glyphs');
    const el = document.createElement('div');
    document.body.append(el);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
    const selector = 'nav[aria-label="Views"] .tab-icon';
    await until(() => document.querySelector(selector) !== null, 'the tab bar', 30_000);
    const icon = present(document.querySelector<HTMLElement>(selector), 'the first tab icon');
    equal(icon.textContent, '📊', 'the first tab icon');
    Object.assign(icon.style, { color: 'rgb(128, 128, 128)', background: '#fff', padding: '4px' });
    icon.scrollIntoView();
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const r = icon.getBoundingClientRect();
    const scale = window.devicePixelRatio;
    note(
      `glyph-rect ${[r.left, r.top, r.width, r.height].map((v) => Math.round(v * scale)).join(' ')}`,
    );
    // The runner takes its screenshot now; the page stays as it is meanwhile.
    await sleep(20_000);
  },
  { timeoutMs: 90_000 },
);
