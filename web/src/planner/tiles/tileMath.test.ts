// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { pointInRings, ringsBox } from './geometry';
import { landMaskPredicate } from './landMask';
import {
  M_PER_DEG_LAT,
  boxAround,
  clipBox,
  mPerDegLon,
  tileX,
  tileY,
  tilesOfBox,
} from './tileMath';
import type { Box, Ring } from './types';

const rect = (w: number, s: number, e: number, n: number): Ring => [
  [w, s],
  [e, s],
  [e, n],
  [w, n],
  [w, s],
];

describe('tile maths', () => {
  it('addresses tiles and lists a box from the north edge', () => {
    expect([tileX(-83.45, 14), tileY(44.0, 14)]).toEqual([4394, 5957]);
    const box = { minLat: 43.99, minLon: -83.47, maxLat: 44.01, maxLon: -83.43 };
    const tiles = tilesOfBox(box, 14);
    const [x0, x1] = [tileX(box.minLon, 14), tileX(box.maxLon, 14)];
    const [y0, y1] = [tileY(box.maxLat, 14), tileY(box.minLat, 14)];
    expect(y0).toBeLessThan(y1);
    expect(tiles[0]).toEqual({ z: 14, x: x0, y: y0 });
    expect(tiles.at(-1)).toEqual({ z: 14, x: x1, y: y1 });
    expect(tiles).toHaveLength((x1 - x0 + 1) * (y1 - y0 + 1));
  });

  it('widens a box by metres, the longitude factor floored near the pole', () => {
    const b = boxAround(
      [
        { lat: 44, lon: -83.45 },
        { lat: NaN, lon: 0 },
      ],
      1000,
    ) as Box;
    expect(b.maxLat - 44).toBeCloseTo(0.008993, 6);
    expect(44 - b.minLat).toBeCloseTo(0.008993, 6);
    expect(b.maxLon + 83.45).toBeCloseTo(0.012502, 6);
    expect(M_PER_DEG_LAT).toBeCloseTo(111_194.93, 2);
    expect(mPerDegLon(89.9) / M_PER_DEG_LAT).toBe(0.05);
    expect(boxAround([{ lat: 89.999, lon: 0 }], 1000)?.maxLat).toBe(90);
    expect(boxAround([{ lat: NaN, lon: 1 }], 10)).toBeNull();
  });

  it('clips a box to a region, null when apart', () => {
    const box = { minLat: 0, minLon: 0, maxLat: 2, maxLon: 2 };
    expect(clipBox(box, { minLat: 1, minLon: -1, maxLat: 3, maxLon: 1 })).toEqual({
      minLat: 1,
      minLon: 0,
      maxLat: 2,
      maxLon: 1,
    });
    expect(clipBox(box, { minLat: 3, minLon: 0, maxLat: 4, maxLon: 1 })).toBeNull();
  });
});

describe('point in polygon', () => {
  const withHole = [rect(0, 0, 10, 10), rect(4, 4, 6, 6)];
  it.each([
    [1, 1, true],
    [5, 5, false],
    [11, 5, false],
  ])('(%d, %d) in a square with a hole: %s', (lon, lat, inside) => {
    expect(pointInRings(lon, lat, withHole)).toBe(inside);
  });

  it('keeps the bounding box of every ring', () => {
    expect(ringsBox([rect(1, 2, 3, 4), rect(-1, 0, 0, 5)])).toEqual({
      minLat: 0,
      minLon: -1,
      maxLat: 5,
      maxLon: 3,
    });
  });
});

describe('land-mask predicate', () => {
  it('answers null outside coverage, true in water, false on land', () => {
    const p = landMaskPredicate({
      regions: [{ minLon: 0, maxLon: 10, minLat: 0, maxLat: 10 }],
      waters: [[rect(0, 0, 5, 10), rect(1, 1, 2, 2)]],
    });
    expect(p(11, 5)).toBeNull();
    expect(p(3, 5)).toBe(true);
    expect(p(1.5, 1.5)).toBe(false);
    expect(p(7, 5)).toBe(false);
  });

  it('agrees with the plain even-odd walk on random points of a ragged coast', () => {
    let seed = 7;
    const rnd = () => (seed = (seed * 16807) % 2147483647) / 2147483647;
    // A star-shaped coast of 2,000 vertices with a ragged hole, and a second small polygon.
    const coast: Ring = [];
    for (let i = 0; i < 2000; i++) {
      const a = (i / 2000) * 2 * Math.PI;
      const r = 3 + rnd() * 2;
      coast.push([5 + r * Math.cos(a), 5 + r * Math.sin(a)]);
    }
    const hole: Ring = [];
    for (let i = 0; i < 300; i++) {
      const a = (-i / 300) * 2 * Math.PI;
      const r = 0.5 + rnd();
      hole.push([5 + r * Math.cos(a), 5 + r * Math.sin(a)]);
    }
    const waters = [[coast, hole], [rect(0.2, 0.2, 1, 1)]];
    const p = landMaskPredicate({
      regions: [{ minLon: 0, maxLon: 10, minLat: 0, maxLat: 10 }],
      waters,
    });
    let disagreements = 0;
    let inWater = 0;
    for (let i = 0; i < 10_000; i++) {
      const lon = rnd() * 10;
      const lat = rnd() * 10;
      const plain = waters.some((w) => pointInRings(lon, lat, w));
      if (plain) inWater++;
      if (p(lon, lat) !== plain) disagreements++;
    }
    expect(disagreements).toBe(0);
    // Both answers occur, so the agreement means something.
    expect(inWater).toBeGreaterThan(1000);
    expect(inWater).toBeLessThan(9000);
  });
});
