// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { surveyDepth, type Pt } from 'testbed/charts/routingWorld';
import type { ChartWorld } from 'testbed/charts/world';
import {
  CLASS_COST,
  CLASS_NAMES,
  CellClass,
  buildChartGrid,
  cellCentre,
  cellOf,
  cellsOnLine,
  type ChartGrid,
} from './grid';
import { M_PER_DEG_LAT } from './constants';
import { area, at, boxM, gridCase } from './testing/gridWorlds';
import { referenceClasses } from './testing/reference';
import { waterModelOf } from './testing/worldModel';

const R = 2.0;
const SIZE = 3000;
const WHOLE = boxM(-10, -10, SIZE + 10, SIZE + 10);
const MID = at(1530, 1530);

const classAt = (g: ChartGrid, p: Pt) => CLASS_NAMES[g.classes[cellOf(g, p[0], p[1])]!];
const depthAt = (g: ChartGrid, p: Pt) => g.chartedDepthM[cellOf(g, p[0], p[1])];

function build(fields: Partial<ChartWorld>, requiredDepthM: number | null = R, complete = true) {
  const { world, bbox, model } = gridCase(SIZE, SIZE, fields, complete);
  return { world, model, grid: buildChartGrid(model, { bbox, requiredDepthM }) };
}

/** Whether passable cells join row 0 to the top row, 8-connected under the diagonal rule. */
function crossesNorth(g: ChartGrid): boolean {
  const ok = (c: number) => g.classes[c] === CellClass.passable;
  const seen = new Uint8Array(g.cols * g.rows);
  const queue: number[] = [];
  for (let c = 0; c < g.cols; c++)
    if (ok(c)) {
      seen[c] = 1;
      queue.push(c);
    }
  while (queue.length) {
    const u = queue.shift()!;
    const r = Math.floor(u / g.cols);
    const c = u % g.cols;
    if (r === g.rows - 1) return true;
    for (let dr = -1; dr <= 1; dr++)
      for (let dc = -1; dc <= 1; dc++) {
        const rr = r + dr;
        const cc = c + dc;
        if (rr < 0 || rr >= g.rows || cc < 0 || cc >= g.cols) continue;
        const v = rr * g.cols + cc;
        if (seen[v] || !ok(v)) continue;
        if (dr && dc && !ok(r * g.cols + cc) && !ok(rr * g.cols + c)) continue;
        seen[v] = 1;
        queue.push(v);
      }
  }
  return false;
}

describe('grid size', () => {
  it('coarsens a 90 km box to a million cells of 90 m and says so', () => {
    // A centimetre short of 90 km each way, so float rounding cannot add a 1501st cell.
    const side = 89_999.99;
    const midLat = 42 + side / 2 / M_PER_DEG_LAT;
    const bbox = {
      minLat: 42,
      maxLat: 42 + side / M_PER_DEG_LAT,
      minLon: -70,
      maxLon: -70 + side / (M_PER_DEG_LAT * Math.cos((midLat * Math.PI) / 180)),
    };
    const world = { name: 'empty', layers: {}, chart: null };
    const g = buildChartGrid(waterModelOf(world, bbox), { bbox, requiredDepthM: R });
    expect(g.log).toContain(
      'grid: 1000 × 1000 = 1000000 cell(s) at 90.0 m — COARSENED from the requested 60.0 m to stay under the cell cap; any channel narrower than 90 m cannot be represented at this size',
    );
    expect(g.coarsenedFromM).toBe(60);
  });

  it('keeps 60 m cells on a 3 km box', () => {
    const { grid } = build({});
    expect(grid.coarsenedFromM).toBeNull();
    expect([grid.cols, grid.rows]).toEqual([50, 50]);
    expect(grid.log).toContain(
      'standoff applied around restrictive cells: 30 m (0 cell(s) of spread plus half a cell of edge marking; requested 50 m)',
    );
  });

  it('places points and samples lines into edge cells', () => {
    const { grid } = build({});
    expect(cellOf(grid, NaN, 42)).toBe(-1);
    expect(cellOf(grid, -80, 30)).toBe(0);
    const line = cellsOnLine(grid, at(-500, 30), at(3500, 30));
    expect(line[0]).toBe(0);
    expect(line.at(-1)).toBe(grid.cols - 1);
    expect(line).toHaveLength(grid.cols);
    const c = cellOf(grid, ...MID);
    expect(cellOf(grid, ...cellCentre(grid, c))).toBe(c);
  });
});

describe('classification', () => {
  const deep = area([WHOLE], 10, 3);
  const cases: {
    name: string;
    fields: Partial<ChartWorld>;
    check: (g: ChartGrid, world: ChartWorld) => void;
  }[] = [
    {
      name: 'a band-3 area of 10 m inside a band-5 area of 2 m: the detailed chart decides',
      fields: { depthAreas: [area([WHOLE], 2, 5), area([boxM(1000, 1000, 2000, 2000)], 10, 3)] },
      check: (g) => {
        expect(depthAt(g, MID)).toBe(2);
        expect(classAt(g, MID)).toBe('shallow');
      },
    },
    {
      name: 'two band-5 areas of 4 m and 6 m overlapping: the shallower',
      fields: {
        depthAreas: [area([boxM(-10, -10, 2000, 3010)], 4), area([boxM(1000, -10, 3010, 3010)], 6)],
      },
      check: (g) => {
        expect(depthAt(g, MID)).toBe(4);
        expect(classAt(g, MID)).toBe('passable');
      },
    },
    {
      name: 'a 20 m-wide 1.5 m shoal across a deep channel closes it',
      fields: { depthAreas: [deep, area([boxM(-10, 1510, 3010, 1530)], 1.5)] },
      check: (g) => expect(crossesNorth(g)).toBe(false),
    },
    {
      name: 'land over a deep area',
      fields: { depthAreas: [deep], land: [area([boxM(1000, 1000, 2000, 2000)], 0)] },
      check: (g) => expect(classAt(g, MID)).toBe('land'),
    },
    {
      name: 'a danger point inside deep water',
      fields: { depthAreas: [deep], dangers: { '36': [{ point: MID, attributes: {} }] } },
      check: (g) => expect(classAt(g, MID)).toBe('hazard'),
    },
    {
      name: 'an unsurveyed area over a deep area',
      fields: {
        depthAreas: [deep],
        unsurveyedAreas: [area([boxM(1000, 1000, 2000, 2000)], 0)],
      },
      check: (g) => expect(classAt(g, MID)).toBe('unknown'),
    },
    {
      name: 'a mask whose water leaves a strip out: the strip is land',
      fields: {
        depthAreas: [deep],
        water: [[boxM(-10, -10, 3010, 1400)], [boxM(-10, 1660, 3010, 3010)]],
      },
      check: (g) => {
        expect(classAt(g, at(200, 1530))).toBe('land');
        expect(classAt(g, at(200, 1000))).toBe('passable');
      },
    },
  ];
  for (const c of cases)
    it(c.name, () => {
      const { grid, world, model } = build(c.fields);
      c.check(grid, world);
      const ref = referenceClasses(model, grid, R);
      let compared = 0;
      ref.forEach((k, i) => {
        if (k < 0) return;
        compared++;
        if (grid.classes[i] !== k)
          expect({ cell: i, cls: grid.classes[i] }).toEqual({ cell: i, cls: k });
      });
      expect(compared).toBeGreaterThan(1000);
      const counts = grid.counts;
      expect(grid.log).toContain(
        `cells: ${counts.passable} charted deeper than needed, ${counts.shallow} charted shallower, ${counts.hazard} with a charted danger, ${counts.land} land, ${counts.unknown} with nothing charted`,
      );
      const tally = [0, 0, 0, 0, 0, 0, 0];
      for (const k of grid.classes) tally[k]!++;
      expect(CLASS_NAMES.map((n) => counts[n])).toEqual(tally);
    });

  it('fills interior cells exactly as their own point-in-polygon test, marks aside', () => {
    // An irregular shoal with a deep hole: the scanline's crossings against each centre's own test.
    const star: Pt[] = [];
    for (let i = 0; i <= 14; i++) {
      const a = (i / 14) * 2 * Math.PI;
      const r = i % 2 ? 700 : 1300;
      star.push(at(1500 + r * Math.cos(a), 1500 + r * Math.sin(a)));
    }
    const { grid, model } = build({
      depthAreas: [deep, area([star, boxM(1300, 1300, 1700, 1700)], 1.0)],
    });
    const ref = referenceClasses(model, grid, R);
    const mismatch: number[] = [];
    ref.forEach((k, i) => {
      if (k >= 0 && grid.classes[i] !== k) mismatch.push(i);
    });
    expect(mismatch).toEqual([]);
    expect(classAt(grid, MID)).toBe('passable');
    expect(classAt(grid, at(1500, 2200))).toBe('shallow');
  });

  it('opens survey water only where the chart is silent, and says so', () => {
    const bathy = [
      {
        bbox: [...at(-10, -10), ...at(3010, 3010)] as [number, number, number, number],
        w: 2,
        h: 1,
        dm: [45, 15],
      },
    ];
    const { grid, world, model } = build({ bathy });
    expect(classAt(grid, at(700, 1500))).toBe('survey');
    expect(classAt(grid, at(2300, 1500))).toBe('shallow');
    const ref = referenceClasses(model, grid, R, (lon, lat) => surveyDepth(world, lon, lat));
    ref.forEach((k, i) => {
      if (k >= 0) expect(grid.classes[i]).toBe(k);
    });
    expect(grid.log).toContain(
      `survey bathymetry: ${grid.counts.survey} cell(s) opened as MARKED survey water (not charted) and ${grid.counts.shallow} closed as shallower than this boat needs — consulted only where the chart is silent`,
    );
    expect(grid.counts.survey + grid.counts.shallow).toBe(2500);
  });
});

describe('channels', () => {
  const laneY = 1530;
  const lane = {
    id: 'c',
    nam: 'Channel',
    pts: [at(-10, laneY), at(1000, laneY), at(2000, laneY), at(3010, laneY)],
  };
  const onLane = (g: ChartGrid) => cellsOnLine(g, at(0, laneY), at(3000, laneY));

  it('opens a 4 m lane through water with no depth data as passable', () => {
    const { grid } = build({
      depthAreas: [area([boxM(-20, 1500, 3020, 1560)], 4)],
      unsurveyedAreas: [area([WHOLE], 0)],
      lanes: [lane],
    });
    const cells = onLane(grid);
    expect(cells.map((c) => CLASS_NAMES[grid.classes[c]!])).toEqual(cells.map(() => 'passable'));
    expect(classAt(grid, at(1500, 2500))).toBe('unknown');
    expect(depthAt(grid, at(1500, laneY))).toBe(4);
    expect(grid.log).toContain(
      `channel centerlines: 1 of 1 lane(s) charted deep enough for this boat; ${cells.length} cell(s) opened along them`,
    );
  });

  it('opens the segment 40 m from a wreck only as caution water', () => {
    const wreck = at(1500, laneY + 40);
    const laneCell = (g: ChartGrid) => cellOf(g, ...at(1500, laneY));
    const { grid } = build({
      depthAreas: [area([boxM(-20, 1500, 3020, 1560)], 4)],
      unsurveyedAreas: [area([WHOLE], 0)],
      dangers: { '36': [{ point: wreck, attributes: {} }] },
      lanes: [lane],
    });
    expect(classAt(grid, at(1500, laneY))).toBe('caution');
    expect(classAt(grid, at(500, laneY))).toBe('passable');
    expect(classAt(grid, at(2500, laneY))).toBe('passable');
    // The wreck's own cell stays closed unless the lane runs through it.
    if (cellOf(grid, ...wreck) !== laneCell(grid)) expect(classAt(grid, wreck)).toBe('hazard');
    expect(CLASS_COST.caution).toBe(4);
    expect(grid.log.at(-1)).toMatch(
      /^channel centerlines: 1 of 1 lane\(s\) charted deep enough for this boat; \d+ cell\(s\) opened along them; 1 segment\(s\) pass within 50 m of a charted danger and are opened only as MARKED caution water$/,
    );
  });

  it('leaves a lane unused when under 80 % of its samples fall in a depth area', () => {
    const { grid } = build({
      depthAreas: [area([boxM(-20, 1500, 2100, 1560)], 4)],
      unsurveyedAreas: [area([WHOLE], 0)],
      lanes: [lane],
    });
    expect(grid.log).toContain(
      'channel centerlines: 0 of 1 lane(s) charted deep enough for this boat; 0 cell(s) opened along them',
    );
    expect(classAt(grid, at(2500, laneY))).toBe('unknown');
  });
});

describe('without a draft and on an incomplete chart', () => {
  it('calls every water cell unknown', () => {
    const { grid } = build(
      { depthAreas: [area([WHOLE], 10)], land: [area([boxM(0, 0, 500, 500)], 0)] },
      null,
    );
    expect(grid.log).toContain(
      'no usable draft, so no depth comparison was possible: every water cell is UNKNOWN and no cell is charted deeper than the boat needs',
    );
    expect(grid.counts.passable + grid.counts.shallow + grid.counts.survey).toBe(0);
    expect(grid.counts.unknown + grid.counts.land).toBe(2500);
  });

  it('says an incomplete model may hide water', () => {
    const { grid } = build({ depthAreas: [area([WHOLE], 10)] }, R, false);
    expect(grid.complete).toBe(false);
    expect(grid.log.at(-1)).toBe(
      'INCOMPLETE: part of this box went unanswered, so cells shown as having nothing charted may be water nobody asked about',
    );
  });
});
