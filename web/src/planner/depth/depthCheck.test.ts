// The depth check's pure parts over literal answers: the samplers' texts and repeats, the
// fallback, the danger ranking and cap, the check's handling of failed sources, legs and texts.
import { describe, expect, it, vi } from 'vitest';
import type { TripRoute } from '../route';
import type { ChartedDanger, TileSource, TextRequest } from '../tiles';
import { checkRouteDepths, type DepthCheckResult } from './checkRouteDepths';
import { withFallback } from './depthTileSampler';
import {
  countsLine,
  degradedLine,
  errorLine,
  headline,
  qualityLines,
  spacingLine,
} from './depthTexts';
import type { BatchSampler, DepthAnswer } from './encRequests';
import { encSamplers } from './encSamplers';
import {
  hazardCorridorSource,
  type HazardCorridorAnswer,
  type HazardSource,
} from './hazardCorridor';
import { declaredAccuracy, zocBand, type SurveyQualityAnswer } from './surveyQuality';

type Reply = { status: number; text: string } | Error;

/** A source whose ENC answers the test scripts, recording what was asked. */
function scripted(answer: (url: string, init?: TextRequest) => Reply) {
  const calls: { url: string; init?: TextRequest; form: URLSearchParams }[] = [];
  const source: TileSource = {
    base: 'http://cloud.test',
    encBase: 'http://enc.test',
    fetchText: async (url, init) => {
      const form = new URLSearchParams(init?.body ?? url.split('?')[1] ?? '');
      calls.push({ url, init, form });
      const r = answer(url, init);
      if (r instanceof Error) throw r;
      return r;
    },
    fetchBytes: async () => ({ status: 404, bytes: new Uint8Array() }),
  };
  return { source, calls };
}
const json = (v: unknown): Reply => ({ status: 200, text: JSON.stringify(v) });
const layerOf = (url: string) => Number(/\/(\d+)\/query/.exec(url)?.[1]);

describe('the ENC samplers', () => {
  it('refuse non-finite positions and answer repeats from the first', async () => {
    const { source, calls } = scripted(() => json({ features: [] }));
    const { sampler, batchSampler } = encSamplers({ source, rateLimitMs: 0 });
    await expect(sampler(NaN, -83.45)).rejects.toThrow('Non-finite position (NaN, -83.45)');
    const p = { lat: 44.01, lon: -83.45 };
    const answers = await batchSampler([p, { lat: NaN, lon: -83.45 }, { ...p }]);
    expect(answers).toEqual([
      { depthM: null, failed: false },
      { depthM: null, failed: true, error: 'Non-finite position (NaN, -83.45)' },
      { depthM: null, failed: false },
    ]);
    expect(calls).toHaveLength(1);
    // The batch filled the shared cache.
    expect(await sampler(p.lat, p.lon)).toBeNull();
    expect(calls).toHaveLength(1);
  });

  it.each<[string, Reply, string, string]>([
    [
      'a transport failure',
      new Error('boom'),
      'ENC Direct request failed: boom',
      'ENC Direct batch request failed: boom',
    ],
    ['an HTTP failure', { status: 503, text: '' }, 'ENC Direct HTTP 503', 'ENC Direct HTTP 503'],
    [
      'an unreadable body',
      { status: 200, text: '{' },
      'ENC Direct returned unparseable JSON: ',
      'ENC Direct returned unparseable JSON: ',
    ],
    [
      'a service error',
      json({ error: { code: 400, message: 'bad' } }),
      'ENC Direct error: bad',
      'ENC Direct error: bad',
    ],
    [
      'no features',
      json({}),
      'ENC Direct response had no features array',
      'ENC Direct response had no features array',
    ],
  ])('word %s for a point and for the batch', async (_, reply, pointText, batchText) => {
    const { source } = scripted(() => reply);
    const { sampler, batchSampler } = encSamplers({ source, rateLimitMs: 0 });
    await expect(sampler(44, -83)).rejects.toThrow(pointText);
    const [a] = await batchSampler([{ lat: 44, lon: -83 }]);
    expect(a?.failed).toBe(true);
    expect(a?.error?.startsWith(batchText)).toBe(true);
  });

  it('reads the least DRVAL1 of the point answer, any band', async () => {
    const { source } = scripted(() =>
      json({
        features: [
          { attributes: { DRVAL1: 5 } },
          { attributes: { DRVAL1: 2.5 } },
          { attributes: {} },
        ],
      }),
    );
    expect(await encSamplers({ source }).sampler(44, -83)).toBe(2.5);
  });
});

describe('withFallback', () => {
  const pts = [
    { lat: 1, lon: 1 },
    { lat: 2, lon: 2 },
  ];
  const ok = (d: number): DepthAnswer => ({ depthM: d, failed: false });
  const bad: DepthAnswer = { depthM: null, failed: true, error: 'x' };

  it.each<[string, BatchSampler, BatchSampler, DepthAnswer[], number[]]>([
    [
      'asks only the failed points',
      async () => [ok(1), bad],
      async (p) => p.map(() => ok(9)),
      [ok(1), ok(9)],
      [2],
    ],
    [
      'sends all when the primary throws',
      async () => {
        throw new Error('down');
      },
      async (p) => p.map(() => ok(9)),
      [ok(9), ok(9)],
      [1, 2],
    ],
    [
      'sends all on a wrong length',
      async () => [ok(1)],
      async (p) => p.map(() => ok(9)),
      [ok(9), ok(9)],
      [1, 2],
    ],
    [
      'fails them with the fallback’s error',
      async () => [ok(1), bad],
      async () => {
        throw new Error('fallback down');
      },
      [ok(1), { depthM: null, failed: true, error: 'fallback down' }],
      [2],
    ],
    [
      'keeps the primary on a fallback of the wrong length',
      async () => [ok(1), bad],
      async () => [],
      [ok(1), bad],
      [2],
    ],
  ])('%s', async (_, primary, fallback, expected, asked) => {
    const spy = vi.fn(fallback);
    expect(await withFallback(primary, spy)(pts)).toEqual(expected);
    expect(spy.mock.calls[0]?.[0].map((p) => p.lat)).toEqual(asked);
  });
});

describe('the hazard corridor', () => {
  const route = [
    { lat: 44, lon: -83 },
    { lat: 44.01, lon: -83 },
  ];
  const east = (m: number) => -83 + m / (111_194.93 * Math.cos((44.005 * Math.PI) / 180));
  const feature = (id: number, m: number, attrs: Record<string, unknown>, lat = 44.005) => ({
    attributes: { OBJECTID: id, ...attrs },
    geometry: { x: east(m), y: lat },
  });

  it('ranks by depth knowledge, then VALSOU, distance, layer and position, and caps at 50', async () => {
    const byLayer: Record<number, unknown[]> = {
      34: [
        feature(1, 90, { VALSOU: 9 }),
        feature(2, 10, { VALSOU: 2 }), // at or under the reference
        feature(3, 50, {}), // no depth, nearest
        ...Array.from({ length: 55 }, (_, i) => feature(100 + i, 120 + i, { VALSOU: 20 })),
      ],
      33: [
        feature(1, 60, {}),
        feature(2, 60, { VALSOU: 9, EXPSOU: 2 }),
        feature(3, 90, { VALSOU: 9 }),
      ],
      36: [feature(1, 20, { VALSOU: 3 })],
    };
    const { source, calls } = scripted((url) => json({ features: byLayer[layerOf(url)] ?? [] }));
    const a = await hazardCorridorSource({ source, rateLimitMs: 0 })(route, {
      referenceDepthM: 2.3,
    });
    const tag = (h: { layerId: number; objectId: number | null }) => `${h.layerId}/${h.objectId}`;
    expect(a.hazards.slice(0, 7).map(tag)).toEqual([
      '34/3', // no depth, nearer
      '33/1', // no depth
      '33/2', // shoaler than its area
      '34/2', // VALSOU under the reference
      '36/1', // VALSOU 3
      '33/3', // VALSOU 9 at the same place as 34/1: the lower layer first
      '34/1',
    ]);
    expect(a.hazards).toHaveLength(50);
    expect(a.found).toHaveLength(62);
    expect(a.counts).toMatchObject({
      total: 62,
      unknownDepth: 2,
      shoalerThanArea: 1,
      shoalerThanReference: 1,
    });
    expect(a.counts.byObjectClass).toEqual({ UWTROC: 58, OBSTRN: 3, WRECKS: 1 });
    expect(a.dropped.total).toBe(12);
    expect(a.complete).toBe(true);
    expect(a.log).toContain(
      'cap 50: dropped 12 lower-ranked hazard(s) from the list — 0 with no charted depth, 0 flagged shoaler than the surrounding depth area. Counts above are over ALL findings, not the capped list.',
    );
    expect(a.log).toContain(
      'corridor 250 m, 2 route point(s), 6 layer(s): 62 charted danger(s) — 2 with no charted depth, 1 flagged shoaler than the surrounding depth area',
    );
    expect(calls.map((c) => layerOf(c.url))).toEqual([34, 33, 36, 156, 158, 99]);
    expect(Object.fromEntries(calls[0]?.form ?? [])).toMatchObject({
      distance: '250',
      units: 'esriSRUnit_Meter',
      geometryType: 'esriGeometryPolyline',
      outFields: 'OBJECTID,VALSOU,EXPSOU,WATLEV,QUASOU,OBJNAM,SORDAT,DSNM',
      geometryPrecision: '6',
    });
  });

  it('splits a truncated chunk four levels deep, then keeps what came and says so', async () => {
    const { source, calls } = scripted((url) =>
      layerOf(url) === 36
        ? json({ features: [feature(7, 10, {})], exceededTransferLimit: true })
        : json({ features: [] }),
    );
    const pts = Array.from({ length: 40 }, (_, i) => ({ lat: 44 + i * 1e-4, lon: -83 }));
    const a = await hazardCorridorSource({ source, rateLimitMs: 0 })(pts, { referenceDepthM: 2 });
    expect(calls.filter((c) => layerOf(c.url) === 36)).toHaveLength(31);
    expect(a.failures).toHaveLength(16);
    expect(a.failures[0]).toMatchObject({
      reason: 'truncated',
      error:
        'ENC Direct truncated layer 36 (exceededTransferLimit) and it could not be split further',
    });
    expect(a.found).toHaveLength(1);
    expect(a.complete).toBe(false);
    expect(a.log).toContain(
      'layer 36 Harbor.Wreck_point: TRUNCATED over 3 point(s); 1 kept, an unknown number missing',
    );
  });

  it('words a failed layer and a route with no usable position', async () => {
    const { source } = scripted((url) =>
      layerOf(url) === 33 ? { status: 502, text: '' } : json({ features: [] }),
    );
    const a = await hazardCorridorSource({ source, rateLimitMs: 0 })(route, {
      referenceDepthM: null,
    });
    expect(a.failures).toEqual([
      {
        layerId: 33,
        serviceName: 'Harbor.Obstruction_point',
        reason: 'request',
        error: 'ENC Direct HTTP 502 on layer 33',
        pointCount: 2,
      },
    ]);
    expect(a.log).toContain(
      'layer 33 Harbor.Obstruction_point: FAILED over 2 point(s) — ENC Direct HTTP 502 on layer 33',
    );
    const none = await hazardCorridorSource({ source })([{ lat: NaN, lon: 0 }], {
      referenceDepthM: 2,
    });
    expect(none.failures).toEqual([
      {
        layerId: -1,
        serviceName: '(no query issued)',
        reason: 'request',
        error: 'No usable route positions to query hazards for',
        errorName: 'ChartHazardError',
        pointCount: 0,
      },
    ]);
    expect(none.log).toEqual([
      '1 non-finite position(s) skipped',
      'no usable route positions; nothing queried',
    ]);
  });
});

// ---- the check itself, over scripted sources ----

const wp = (id: string, lat: number, lon = -83) => ({
  id,
  name: '',
  lat,
  lon,
  via: 'placed' as const,
});
const route = (...lats: number[]): TripRoute => ({
  id: 'r',
  name: '',
  waypoints: lats.map((lat, i) => wp(`w${i}`, lat)),
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});
const depthsBy =
  (depth: (lat: number) => number | null): BatchSampler =>
  async (pts) =>
    pts.map((p) => ({ depthM: depth(p.lat), failed: false }));
const danger = (over: Partial<ChartedDanger>): ChartedDanger => ({
  lat: 0,
  lon: 0,
  objectClass: 'OBSTRN',
  geometryKind: 'point',
  layerId: 33,
  objectId: null,
  valsouM: null,
  category: null,
  watlev: null,
  expsou: null,
  quasou: null,
  objnam: null,
  sordat: null,
  dsnm: null,
  distanceM: null,
  ...over,
});
const noDangers: HazardSource = async () => ({
  hazards: [],
  found: [],
  complete: true,
  failures: [],
  counts: {
    total: 0,
    unknownDepth: 0,
    shoalerThanArea: 0,
    shoalerThanReference: 0,
    byObjectClass: { UWTROC: 0, WRECKS: 0, OBSTRN: 0 },
  },
  dropped: {
    total: 0,
    unknownDepth: 0,
    shoalerThanArea: 0,
    shoalerThanReference: 0,
    byObjectClass: { UWTROC: 0, WRECKS: 0, OBSTRN: 0 },
  },
  corridorM: 250,
  referenceDepthM: 2,
  log: [],
});

describe('checkRouteDepths', () => {
  it('calls a depth exactly at draft + clearance shallow and 1 cm deeper clear', async () => {
    const r = await checkRouteDepths(route(44, 44.001), {
      draftM: 1.5,
      keelClearanceM: 0.5,
      batchSampler: depthsBy((lat) => (lat < 44.0004 ? 2 : 2.01)),
      hazardSource: noDangers,
    });
    expect(r?.samples.map((s) => s.verdict)).toEqual(['shallow', 'clear', 'clear']);
  });

  it.each<[string, HazardSource]>([
    [
      'throws',
      async () => {
        throw new Error('down');
      },
    ],
    ['answers no list', async () => ({}) as HazardCorridorAnswer],
  ])('degrades every clear sample when the hazard source %s', async (_, hazardSource) => {
    const r = (await checkRouteDepths(route(44, 44.003), {
      draftM: 1,
      keelClearanceM: null,
      batchSampler: depthsBy(() => 5),
      hazardSource,
    })) as DepthCheckResult;
    expect(r.hazardCheck).toMatchObject({
      coverage: 'incomplete',
      unansweredQueryCount: 1,
      degradedSampleCount: 5,
    });
    expect(r.counts.unknown).toBe(5);
    expect(
      degradedLine({ ...r, hazardCheck: { ...r.hazardCheck, degradedSampleCount: 1 } }, 'm'),
    ).toBe(
      'Charted dangers could not be looked up for the whole route, so 1 point the charted depths alone would have called deeper than the 1.00 m you need are reported as not known instead.',
    );
  });

  it('keeps a failed batch answer failed and asks points only without a batch', async () => {
    const sampler = vi.fn(async () => 9);
    const failed = await checkRouteDepths(route(44, 44.002), {
      draftM: 1,
      keelClearanceM: 0,
      sampler,
      batchSampler: async () => {
        throw new Error('batch down');
      },
      hazardSource: noDangers,
    });
    expect(sampler).not.toHaveBeenCalled();
    expect(failed?.failedPointCount).toBe(4);
    expect(countsLine(failed as DepthCheckResult, 'm')).toBe(
      '0 of 4 points had chart data, 4 couldn’t be looked up.',
    );
    const alone = await checkRouteDepths(route(44, 44.002, 44), {
      draftM: 1,
      keelClearanceM: 0,
      sampler,
      hazardSource: noDangers,
    });
    // The way back passes the same 4 positions: each asked once.
    expect(alone?.samples).toHaveLength(7);
    expect(sampler).toHaveBeenCalledTimes(4);
  });

  it('walks the legs, a waypoint sample in both, dangers on their sample’s leg', async () => {
    const dangers: HazardSource = async (pts, o) => {
      const base = await noDangers(pts, o);
      const d = {
        lat: 44.0016,
        lon: -83,
        objectClass: 'WRECKS',
        geometryKind: 'point' as const,
        layerId: 36,
        objectId: 1,
      };
      return {
        ...base,
        hazards: [danger(d)],
        found: [{ ...danger(d), vertices: [[-83, 44.0016]], parts: [] }],
      };
    };
    const r = (await checkRouteDepths(route(44, 44.0008, 44.0024, 44.004), {
      draftM: 1,
      keelClearanceM: 0,
      batchSampler: depthsBy(() => 5),
      hazardSource: dangers,
    })) as DepthCheckResult;
    const lat = r.samples.map((s) => Number(s.lat.toFixed(4)));
    expect(lat).toEqual([44, 44.0008, 44.0016, 44.0024, 44.0032, 44.004]);
    expect(r.legs.map((l) => l.samples)).toEqual([
      [0, 1],
      [1, 2, 3],
      [3, 4, 5],
    ]);
    // 44.0016 marks everything within 250 m of it: all but 44.0040.
    expect(r.legs.map((l) => l.verdict)).toEqual(['hazard', 'hazard', 'hazard']);
    expect(r.samples.map((s) => s.verdict)).toEqual([
      'hazard',
      'hazard',
      'hazard',
      'hazard',
      'hazard',
      'clear',
    ]);
    expect(r.legs.map((l) => l.hazards.length)).toEqual([0, 1, 0]);
    expect(r.hazardCheck.hazards[0]).toMatchObject({ sampleIndex: 2, legIndex: 1 });
  });

  it('marks along a line danger’s segments and inside an area, not only at its listed vertex', async () => {
    const far = -83 + 0.01; // ~800 m east, and as far west at the other end
    const line = [
      [far, 44.001],
      [-83.01, 44.001],
    ] as [number, number][];
    const dangers: HazardSource = async (pts, o) => {
      const base = await noDangers(pts, o);
      const d = {
        lat: 44.001,
        lon: far,
        objectClass: 'OBSTRN',
        geometryKind: 'line' as const,
        layerId: 99,
        objectId: 1,
      };
      return {
        ...base,
        hazards: [danger(d)],
        found: [{ ...danger(d), vertices: line, parts: [line] }],
      };
    };
    const r = await checkRouteDepths(route(44, 44.02), {
      draftM: 1,
      keelClearanceM: 0,
      batchSampler: depthsBy(() => 5),
      hazardSource: dangers,
    });
    // Samples within 250 m of 44.001: 44.000 to 44.003.
    const marked = r?.samples.flatMap((s, i) => (s.verdict === 'hazard' ? [i] : []));
    expect(marked).toEqual([0, 1, 2, 3]);
  });

  it('gives no result for a route with no waypoints', async () => {
    expect(await checkRouteDepths(route(), { draftM: 1, keelClearanceM: 0 })).toBeNull();
  });
});

describe('the card’s sentences', () => {
  const base = async (depth: number) =>
    (await checkRouteDepths(route(44, 44.003), {
      draftM: 2,
      keelClearanceM: 0.3,
      batchSampler: depthsBy(() => depth),
      hazardSource: noDangers,
    })) as DepthCheckResult;

  it('heads each verdict', async () => {
    expect(headline(await base(1), 'ft')).toBe(
      'Charted depths less than the 7.5 ft you need on part of this route.',
    );
    expect(headline(await base(5), 'm')).toBe(
      'Every point checked was charted deeper than the 2.30 m you need.',
    );
    expect(spacingLine(await base(5))).toBe(
      'Checked about every 83 m along the route. Anything narrower than that can lie between two checked points.',
    );
    expect(errorLine('timed out')).toBe(
      'Couldn’t reach the depth source, so nothing was checked: timed out',
    );
    expect(errorLine('')).toBe('The depth source could not be reached.');
  });

  const quality = (band: SurveyQualityAnswer['worstBand']): SurveyQualityAnswer => ({
    areas: [{ band: band ?? 'U', raw: 0, surveyEnd: null }],
    worstBand: band,
    coverage: 'complete',
    complete: true,
    failures: [],
  });

  it.each<[string, 'A1' | 'D' | 'C', number | null, string]>([
    [
      'no stated accuracy',
      'D',
      0.3,
      'On the worst-surveyed part of this route the chart states no depth accuracy at all, so there is nothing to compare your clearance against.',
    ],
    [
      'no clearance set',
      'C',
      null,
      "There, the chart's own depths are stated to ±2.1 m, and you have set no clearance under the keel — so nothing was set aside for it. The depths this check compared could be that much shallower than charted.",
    ],
    [
      'an accuracy within the clearance',
      'A1',
      0.6,
      "There, the chart's own depths are stated to ±0.5 m, within the clearance you set under the keel.",
    ],
  ])('compares the declared accuracy with %s', async (_, band, clearance, sentence) => {
    const r = { ...(await base(1.5)), shallowestChartedM: 1.5 };
    const lines = qualityLines(quality(band), r, clearance, 'm');
    expect(lines).toEqual([
      `Survey quality along this route: ${band}`,
      zocBand(band).summary,
      sentence,
    ]);
  });

  it('computes the declared accuracy at the shallowest depth, else the required one', () => {
    expect(declaredAccuracy('C', 1.5, 2.3, 0.5).accuracyM).toBeCloseTo(2.075, 10);
    const b = declaredAccuracy('B', null, 10, null);
    expect(b.accuracyM).toBeCloseTo(1.2, 10);
    expect(b.shortfallM).toBeCloseTo(1.2, 10);
    expect(declaredAccuracy('U', 1, 1, 1)).toEqual({
      band: 'U',
      accuracyM: null,
      shortfallM: null,
    });
  });
});
