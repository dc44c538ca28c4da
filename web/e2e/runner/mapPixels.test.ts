// The screenshot check the map runs share, on a PNG made here: a colour within the tolerance
// passes, one beyond it and a point outside the image fail with what was there.
import assert from 'node:assert/strict';
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { mapPixels } from './mapPixels.js';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

test('points are checked against their colours within the tolerance', async () => {
  const { createCanvas } = createRequire(join(root, 'testbed/package.json'))('@napi-rs/canvas') as {
    createCanvas(
      w: number,
      h: number,
    ): {
      getContext(kind: '2d'): {
        fillStyle: string;
        fillRect(x: number, y: number, w: number, h: number): void;
      };
      toBuffer(type: 'image/png'): Buffer;
    };
  };
  const c = createCanvas(40, 20);
  const ctx = c.getContext('2d');
  ctx.fillStyle = '#e6d9ae';
  ctx.fillRect(0, 0, 20, 20);
  ctx.fillStyle = '#e3f1f9';
  ctx.fillRect(20, 0, 20, 20);
  const file = join(mkdtempSync(join(tmpdir(), 'map-pixels-')), 'shot.png');
  writeFileSync(file, c.toBuffer('image/png'));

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
