// Pixels of a map screenshot: the colour at page points the suite reported, checked against the
// colours the map should draw there. PNGs are decoded with the testbed's canvas package.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

// The part of @napi-rs/canvas used here.
interface Canvas {
  loadImage(data: Buffer): Promise<{ width: number; height: number }>;
  createCanvas(
    w: number,
    h: number,
  ): {
    getContext(kind: '2d'): {
      drawImage(image: unknown, x: number, y: number): void;
      getImageData(x: number, y: number, w: number, h: number): { data: Uint8ClampedArray };
    };
  };
}

let canvasModule: Canvas | null = null;
function canvas(root: string): Canvas {
  canvasModule ??= createRequire(join(root, 'testbed/package.json'))('@napi-rs/canvas') as Canvas;
  return canvasModule;
}

export interface PixelCheck {
  /** What the point is, for the failure text. */
  name: string;
  x: number;
  y: number;
  /** "#rrggbb" */
  want: string;
  /** The most any channel may differ. */
  tolerance: number;
}

export type Rgb = [number, number, number];

export function hexRgb(hex: string): Rgb {
  const n = parseInt(hex.replace(/^#/, ''), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** The colour at each point of the PNG in FILE. */
export async function pixelsAt(root: string, file: string, points: { x: number; y: number }[]) {
  const { createCanvas, loadImage } = canvas(root);
  const image = await loadImage(readFileSync(file));
  const c = createCanvas(image.width, image.height);
  const ctx = c.getContext('2d');
  ctx.drawImage(image, 0, 0);
  return points.map((p) => {
    const x = Math.round(p.x);
    const y = Math.round(p.y);
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return null;
    const d = ctx.getImageData(x, y, 1, 1).data;
    return [d[0], d[1], d[2]] as Rgb;
  });
}

/** The checks that fail on the PNG in FILE, each as a line; empty when all pass. */
export async function mapPixels(
  root: string,
  file: string,
  checks: PixelCheck[],
): Promise<string[]> {
  const got = await pixelsAt(root, file, checks);
  const wrong: string[] = [];
  checks.forEach((c, i) => {
    const rgb = got[i];
    const want = hexRgb(c.want);
    const off = rgb ? Math.max(...rgb.map((v, k) => Math.abs(v - (want[k] as number)))) : Infinity;
    if (off > c.tolerance)
      wrong.push(
        `${c.name} at (${Math.round(c.x)}, ${Math.round(c.y)}): ${rgb ? `rgb(${rgb.join(',')})` : 'outside the image'}, wanted ${c.want} ±${c.tolerance}`,
      );
  });
  return wrong;
}

/** A box of the picture, in its pixels. */
export interface PixelBox {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The pixels inside BOX of the PNG in FILE within TOLERANCE of WANT ("#rrggbb"), in order. */
async function matchesInBox(
  root: string,
  file: string,
  box: PixelBox,
  want: string,
  tolerance: number,
  first: boolean,
): Promise<{ x: number; y: number }[]> {
  const { createCanvas, loadImage } = canvas(root);
  const image = await loadImage(readFileSync(file));
  const x0 = Math.max(0, Math.round(box.x));
  const y0 = Math.max(0, Math.round(box.y));
  const x1 = Math.min(image.width, Math.round(box.x + box.width));
  const y1 = Math.min(image.height, Math.round(box.y + box.height));
  if (x1 <= x0 || y1 <= y0) return [];
  const c = createCanvas(image.width, image.height);
  const ctx = c.getContext('2d');
  ctx.drawImage(image, 0, 0);
  const d = ctx.getImageData(x0, y0, x1 - x0, y1 - y0).data;
  const [r, g, b] = hexRgb(want);
  const found: { x: number; y: number }[] = [];
  for (let i = 0; i < d.length; i += 4) {
    const near =
      Math.abs((d[i] as number) - r) <= tolerance &&
      Math.abs((d[i + 1] as number) - g) <= tolerance &&
      Math.abs((d[i + 2] as number) - b) <= tolerance;
    if (near) {
      const at = i / 4;
      found.push({ x: x0 + (at % (x1 - x0)), y: y0 + Math.floor(at / (x1 - x0)) });
      if (first) break;
    }
  }
  return found;
}

/**
 * The first pixel inside BOX of the PNG in FILE whose every channel is within TOLERANCE of
 * WANT ("#rrggbb"), or null: for a line the map draws somewhere in its rectangle.
 */
export async function pixelInBox(
  root: string,
  file: string,
  box: PixelBox,
  want: string,
  tolerance: number,
): Promise<{ x: number; y: number } | null> {
  return (await matchesInBox(root, file, box, want, tolerance, true))[0] ?? null;
}

/** How many pixels inside BOX are within TOLERANCE of WANT: for how much of a line shows. */
export async function countInBox(
  root: string,
  file: string,
  box: PixelBox,
  want: string,
  tolerance: number,
): Promise<number> {
  return (await matchesInBox(root, file, box, want, tolerance, false)).length;
}
