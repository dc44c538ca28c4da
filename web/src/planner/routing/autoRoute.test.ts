// @vitest-environment node
// Joining leg results and reading the joins, on hand-built legs of known metres.
import { describe, expect, it } from 'vitest';
import { combineLegResults, interiorStops, legRefusal, markOrigins } from './autoRoute';
import { legResult, place, planOf } from './testing/legFixtures';

const NM = 1852;

describe('legRefusal', () => {
  const cases = [
    {
      name: '11 m of land in the middle',
      leg: legResult({ segments: [{ m: 500 }, { m: 11, cls: 'land' }, { m: 500 }] }),
      refusal: 'crosses-land',
    },
    {
      name: '10 m of land in the middle',
      leg: legResult({ segments: [{ m: 500 }, { m: 10, cls: 'land' }, { m: 500 }] }),
      refusal: null,
    },
    {
      name: 'land only in the start approach',
      leg: legResult({ segments: [{ m: 300, cls: 'land' }, { m: 2000 }], gaps: { start: 300 } }),
      refusal: null,
    },
    {
      name: 'land in the goal approach and 6 + 6 m in the middle',
      leg: legResult({
        segments: [
          { m: 6, cls: 'land' },
          { m: 900 },
          { m: 6, cls: 'land' },
          { m: 80, cls: 'land' },
        ],
        gaps: { goal: 80 },
      }),
      refusal: 'crosses-land',
    },
    { name: 'not-built', leg: legResult({ outcome: 'not-built' }), refusal: 'no-path' },
    { name: 'no-path', leg: legResult({ outcome: 'no-path', segments: [] }), refusal: 'no-path' },
  ] as const;
  it.each(cases)('$name → $refusal', ({ leg, refusal }) => {
    expect(legRefusal(leg)).toBe(refusal);
  });
});

describe('combineLegResults', () => {
  it('gives null for none and the one result for one', () => {
    const one = legResult();
    expect(combineLegResults([])).toBeNull();
    expect(combineLegResults([one])).toBe(one);
  });

  it('joins a 12 nm graph leg and a 3 nm grid leg', () => {
    const a = place('a', ' Harbour ', 44.1, -83.2);
    const b = place('b', '', 44.123456, -83.654321);
    const c = place('c', 'Cove');
    const first = legResult({
      from: a,
      to: b,
      segments: [{ m: 200, cls: 'land', verdict: 'hazard' }, { m: 12 * NM - 200 }],
      routedBy: 'graph',
      gaps: { start: 200, goal: 40 },
      directM: 11 * NM,
      bbox: { minLat: 44, minLon: -84, maxLat: 44.2, maxLon: -83.5 },
      cellM: null,
      log: ['graph line'],
    });
    const second = legResult({
      from: b,
      to: c,
      segments: [{ m: NM }, { m: 2 * NM, cls: 'unknown' }],
      routedBy: 'raster',
      gaps: { start: 30, goal: 75 },
      directM: 2.5 * NM,
      coverage: 'incomplete',
      bbox: { minLat: 43.9, minLon: -83.7, maxLat: 44.15, maxLon: -83.6 },
      cellM: 60,
      log: ['grid line'],
    });
    second.failures = [
      {
        layerId: 3,
        serviceName: 'depth',
        kind: 'depth',
        bbox: second.bbox!,
        reason: 'request',
        error: 'HTTP 500',
      },
    ];
    const r = combineLegResults([first, second])!;
    expect(r.routedBy).toBe('graph');
    expect(r.waypoints.map((w) => w.id).filter((id) => id === 'b')).toEqual(['b']);
    expect(r.waypoints).toEqual([...first.waypoints, ...second.waypoints.slice(1)]);
    expect(r.segments).toEqual([...first.segments, ...second.segments]);
    expect(r.distanceM).toBeCloseTo(15 * NM, 6);
    expect(r.directDistanceM).toBeCloseTo(13.5 * NM, 6);
    expect(r.distanceByVerdict).toEqual({
      clear: 12 * NM - 200 + NM,
      hazard: 200,
      shallow: 0,
      unknown: 2 * NM,
    });
    expect(r.distanceByCellClass.land).toBe(200);
    expect(r.distanceByCellClass.unknown).toBe(2 * NM);
    expect(r.bbox).toEqual({ minLat: 43.9, minLon: -84, maxLat: 44.2, maxLon: -83.5 });
    expect(r.cellM).toBeNull();
    expect(r.chartCoverage).toBe('incomplete');
    expect(r.endpointGapM).toEqual({ start: 200, goal: 75 });
    expect(r.failures).toEqual(second.failures);
    expect(r.outcome).toBe('routed');
    expect(r.log).toEqual([
      '── leg 1 of 2: Harbour → 44.1235, -83.6543 (graph)',
      'graph line',
      '── leg 2 of 2: 44.1235, -83.6543 → Cove (raster)',
      'grid line',
    ]);
  });

  it.each([
    { name: 'more grid distance', graphM: 3 * NM, gridM: 12 * NM, routedBy: 'raster' },
    { name: 'equal distance', graphM: NM, gridM: NM, routedBy: 'raster' },
  ])('$name gives $routedBy', ({ graphM, gridM, routedBy }) => {
    const r = combineLegResults([
      legResult({ segments: [{ m: graphM }], routedBy: 'graph' }),
      legResult({ from: place('b'), to: place('c'), segments: [{ m: gridM }], routedBy: 'raster' }),
    ])!;
    expect(r.routedBy).toBe(routedBy);
  });

  it('takes the largest cell when every leg has one, and the first coverage otherwise', () => {
    const r = combineLegResults([
      legResult({ cellM: 40, routedBy: 'raster' }),
      legResult({ from: place('b'), to: place('c'), cellM: 60, routedBy: 'raster' }),
    ])!;
    expect(r.cellM).toBe(60);
    expect(r.chartCoverage).toBe('complete');
    expect(r.bbox).toBeNull();
  });
});

describe('markOrigins', () => {
  it('marks the placed ids placed and every turn routed', () => {
    const a = place('a');
    const b = place('b');
    const joined = legResult({
      from: { ...a, via: 'routed' },
      to: b,
      segments: [{ m: 1 }, { m: 2 }, { m: 3 }],
    });
    const r = markOrigins(joined, [a, b]);
    expect(r.waypoints.map((w) => [w.id === 'a' || w.id === 'b', w.via])).toEqual([
      [true, 'placed'],
      [false, 'routed'],
      [false, 'routed'],
      [true, 'placed'],
    ]);
  });
});

describe('interiorStops', () => {
  it('counts a join where either side has a gap, with its metres and land', () => {
    const a = place('a');
    const b = place('b');
    const c = place('c');
    const d = place('d');
    const plan = planOf([
      legResult({
        from: a,
        to: b,
        segments: [{ m: 900 }, { m: 120, cls: 'land' }],
        gaps: { goal: 120 },
      }),
      legResult({
        from: b,
        to: c,
        segments: [{ m: 50, cls: 'land' }, { m: 30 }, { m: 900 }],
        gaps: { start: 80 },
      }),
      legResult({ from: c, to: d, segments: [{ m: 900 }] }),
    ]);
    expect(interiorStops(plan)).toEqual({ stops: 1, metres: 200, landM: 170 });
  });

  it('counts nothing for one leg or for joins on the network', () => {
    expect(interiorStops(planOf([legResult()]))).toEqual({ stops: 0, metres: 0, landM: 0 });
    const plan = planOf([legResult(), legResult({ from: place('b'), to: place('c') })]);
    expect(interiorStops(plan)).toEqual({ stops: 0, metres: 0, landM: 0 });
  });
});
