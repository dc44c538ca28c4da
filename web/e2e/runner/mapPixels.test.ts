// The screenshot check the map runs share, on a PNG made here: a colour within the tolerance
// passes, one beyond it and a point outside the image fail with what was there; a colour is
// searched for inside a box.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { countInBox, mapPixels, pixelInBox } from './mapPixels.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

interface Ctx {
  fillStyle: string;
  fillRect(x: number, y: number, w: number, h: number): void;
}

async function picture(paint: (ctx: Ctx) => void, w = 40, h = 20): Promise<string> {
  const { createCanvas } = createRequire(join(root, 'testbed/package.json'))('@napi-rs/canvas') as {
    createCanvas(
      w: number,
      h: number,
    ): {
      getContext(kind: '2d'): Ctx;
      toBuffer(type: 'image/png'): Buffer;
    };
  };
  const c = createCanvas(w, h);
  paint(c.getContext('2d'));
  const file = join(mkdtempSync(join(tmpdir(), 'map-pixels-')), 'shot.png');
  writeFileSync(file, c.toBuffer('image/png'));
  return file;
}

test('points are checked against their colours within the tolerance', async () => {
  const file = await picture((ctx) => {
    ctx.fillStyle = '#e6d9ae';
    ctx.fillRect(0, 0, 20, 20);
    ctx.fillStyle = '#e3f1f9';
    ctx.fillRect(20, 0, 20, 20);
  });

  assert.deepEqual(
    await mapPixels(root, file, [
      { name: 'land', x: 5, y: 5, want: '#e8dbb0', tolerance: 4 },
      { name: 'water', x: 30.4, y: 10, want: '#e3f1f9', tolerance: 0 },
    ]),
    [],
  );
  assert.deepEqual(
    await mapPixels(root, file, [
      { name: 'land', x: 5, y: 5, want: '#e3f1f9', tolerance: 4 },
      { name: 'off', x: 40, y: 5, want: '#000000', tolerance: 255 },
    ]),
    [
      'land at (5, 5): rgb(230,217,174), wanted #e3f1f9 ±4',
      'off at (40, 5): outside the image, wanted #000000 ±255',
    ],
  );
});

test('a colour is found inside a box, and not outside it', async () => {
  // A one-pixel line of green at x = 30 on white.
  const file = await picture((ctx) => {
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, 40, 20);
    ctx.fillStyle = '#0b7a4c';
    ctx.fillRect(30, 4, 1, 12);
  });
  const box = (x: number, width: number) => ({ x, y: 0, width, height: 20 });
  assert.deepEqual(await pixelInBox(root, file, box(20, 20), '#0d784e', 8), { x: 30, y: 4 });
  assert.equal(await pixelInBox(root, file, box(0, 30), '#0b7a4c', 8), null);
  assert.equal(await pixelInBox(root, file, box(20, 20), '#0b7a4c'.replace('7a', '9a'), 8), null);
  assert.equal(await pixelInBox(root, file, box(50, 10), '#0b7a4c', 255), null);
  // The line's 12 pixels, cut by the box's edges.
  for (const [b, n] of [
    [box(20, 20), 12],
    [{ x: 25, y: 10, width: 10, height: 20 }, 6],
    [box(0, 30), 0],
  ] as const)
    assert.equal(await countInBox(root, file, b, '#0b7a4c', 8), n, JSON.stringify(b));
});
