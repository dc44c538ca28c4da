// The depth check of the strait against the cloud's depth and bathymetry tiles and the ENC
// services stand-in, over the program's own transports. Every right answer comes from the
// strait's numbers (testbed/charts/worlds/strait.ts) by this file's own arithmetic.
import { describe, expect, it } from 'vitest';
import { STRAIT, straitDangers } from 'testbed/charts/worlds/strait';
import { haversineM, type LatLon } from '../../core/geo';
import { densifyRoute, type TripRoute } from '../route';
import {
  chartsFault,
  chartsRequests,
  encLimit,
  loadWorld,
  must,
  plantEnc,
  setupChartStandIns,
  testbed,
} from '../testing/chartStandIns';
import { bathySurveyCheck } from './bathySurveyCheck';
import { checkRouteDepths, type DepthCheckResult } from './checkRouteDepths';
import { depthTileSampler, withFallback } from './depthTileSampler';
import {
  bathyLines,
  countsLine,
  degradedLine,
  headline,
  NO_DATA_NOTE,
  noDataLine,
  qualityLines,
  spacingLine,
} from './depthTexts';
import { encSamplers } from './encSamplers';
import { hazardCorridorSource } from './hazardCorridor';
import { surveyQualitySource, zocBand } from './surveyQuality';

setupChartStandIns();

const DRAFT = 1.8;
const CLEARANCE = 0.5;
const R = DRAFT + CLEARANCE;
const M_PER_DEG = 111_194.93;
const LAYER_227 = '/arcgis/rest/services/encdirect/enc_harbour/MapServer/227/query';
const HAZARD_LAYERS = [34, 33, 36, 156, 158, 99];

const wp = (id: string, lat: number) => ({
  id,
  name: '',
  lat,
  lon: STRAIT.lon,
  via: 'placed' as const,
});
/** South to north, with a turn at 44.025 so the walk has two legs. */
const straitRoute = (north: number = STRAIT.north): TripRoute => ({
  id: 'strait',
  name: '',
  waypoints:
    north === STRAIT.north
      ? [wp('a', STRAIT.south), wp('b', 44.025), wp('c', north)]
      : [wp('a', STRAIT.south), wp('c', north)],
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});

const N = 57;
const latOf = (i: number) => 44 + (0.05 * i) / 56;
const bandDepth = (lat: number) =>
  STRAIT.bands.find((b) => lat > b.from && lat < b.to)?.depthM ?? null;
const verdictOf = (d: number | null) => (d === null ? 'unknown' : d > R ? 'clear' : 'shallow');
const range = (n: number) => Array.from({ length: n }, (_, i) => i);

/** The program's sources, unspaced so the suite runs in seconds. */
function sources(hazardTimeoutMs?: number) {
  const { sampler, batchSampler } = encSamplers({ rateLimitMs: 0 });
  return {
    sampler,
    batchSampler: withFallback(depthTileSampler(), batchSampler),
    hazardSource: hazardCorridorSource({ rateLimitMs: 0, timeoutMs: hazardTimeoutMs }),
  };
}

const check = (route: TripRoute, s = sources()) =>
  checkRouteDepths(route, { draftM: DRAFT, keelClearanceM: CLEARANCE, stepM: 100, ...s });

const polylineOf = (form: Record<string, string> | undefined): number[][] =>
  (JSON.parse(must(form).geometry ?? '') as { paths: number[][][] }).paths[0] ?? [];
const encPosts = async (path = LAYER_227) =>
  (await chartsRequests()).filter((r) => r.path === path && r.method === 'POST');

describe('the strait with everything up', () => {
  it('gives every sample its charted depth and verdict, dangers marked, and the texts', async () => {
    await loadWorld('strait');
    const r = must(await check(straitRoute()));
    const O = STRAIT.obstruction;
    const inObstruction = (lat: number) => lat >= O.south && lat <= O.north;
    const toObstructionM = (lat: number) =>
      inObstruction(lat)
        ? 0
        : Math.min(Math.abs(lat - O.south), Math.abs(lat - O.north)) * M_PER_DEG;
    const toWreck = (i: number) =>
      haversineM(
        { lat: latOf(i), lon: STRAIT.lon },
        { lat: STRAIT.wreck[1], lon: STRAIT.wreck[0] },
      );
    const wreckNearest = range(N).reduce((a, b) => (toWreck(b) < toWreck(a) ? b : a));
    const hazard = (i: number) =>
      i === wreckNearest || toWreck(i) <= 250 || toObstructionM(latOf(i)) <= 250;

    expect(r.samples).toHaveLength(N);
    range(N).forEach((i) => {
      const s = must(r.samples[i]);
      expect(s.lat).toBeCloseTo(latOf(i), 9);
      expect({ i, depthM: s.depthM, verdict: s.verdict }).toEqual({
        i,
        depthM: bandDepth(latOf(i)),
        verdict: hazard(i) ? 'hazard' : verdictOf(bandDepth(latOf(i))),
      });
    });
    const depths = range(N).map((i) => bandDepth(latOf(i)));
    const verdicts = range(N).map((i) => (hazard(i) ? 'hazard' : verdictOf(bandDepth(latOf(i)))));
    const countOf = (v: string) => verdicts.filter((x) => x === v).length;
    expect(r.counts).toEqual({
      clear: countOf('clear'),
      shallow: countOf('shallow'),
      hazard: countOf('hazard'),
      unknown: countOf('unknown'),
    });
    expect(r.verdict).toBe('hazard');
    expect(r.chartedPointCount).toBe(depths.filter((d) => d !== null).length);
    expect(r.noDataPointCount).toBe(depths.filter((d) => d === null).length);
    expect(r.failedPointCount).toBe(0);
    expect(r.shallowestChartedM).toBe(1.5);
    expect(r.requiredDepthM).toBeCloseTo(R, 12);

    // The middle of the obstruction is hazard only because its area marks: its listed position
    // (the nearest vertex) is farther than the corridor from it.
    const middle = range(N).find((i) => Math.abs(latOf(i) - (O.south + O.north) / 2) < 0.0005);
    const obstruction = must(r.hazardCheck.hazards.find((h) => h.hazard.layerId === 156));
    expect(must(obstruction.hazard.distanceM)).toBeGreaterThan(470);
    expect(haversineM(must(r.samples[must(middle)]), obstruction.hazard)).toBeGreaterThan(250);
    expect(must(r.samples[must(middle)]).verdict).toBe('hazard');
    const wreck = must(r.hazardCheck.hazards.find((h) => h.hazard.layerId === 36));
    expect(wreck.sampleIndex).toBe(wreckNearest);
    expect(r.hazardCheck).toMatchObject({
      coverage: 'complete',
      chartedDangerCount: 2,
      unknownDepthCount: 1,
      shoalerThanRequiredCount: 1,
      droppedHazardCount: 0,
      unansweredQueryCount: 0,
      corridorM: 250,
      degradedSampleCount: 0,
    });

    // Two legs meeting at sample 28, which belongs to both.
    const legSamples = [range(29), range(29).map((i) => i + 28)];
    expect(r.legs.map((l) => l.samples)).toEqual(legSamples);
    const severity = { clear: 0, unknown: 1, shallow: 2, hazard: 3 } as const;
    expect(r.legs.map((l) => l.verdict)).toEqual(
      legSamples.map((list) =>
        list
          .map((i) => must(verdicts[i]) as keyof typeof severity)
          .reduce((a, b) => (severity[b] > severity[a] ? b : a)),
      ),
    );
    expect(r.legs[1]?.hazards.map((h) => h.hazard.layerId)).toContain(36);

    expect(headline(r, 'm')).toBe(
      'The chart records a wreck, rock or obstruction on part of this route.',
    );
    const shallower = depths.filter((d) => d !== null && d <= R).length;
    expect(countsLine(r, 'm')).toBe(
      `${r.chartedPointCount} of ${N} points had chart data, ${r.noDataPointCount} had none — ${shallower} shallower than the 2.30 m you need. Shallowest charted depth was 1.5 m below chart datum.`,
    );
    expect(noDataLine(r)).toBe(NO_DATA_NOTE);
    expect(degradedLine(r, 'm')).toBeNull();

    // Survey bathymetry under the samples with no chart data: reported, verdicts untouched.
    const before = JSON.stringify(r.samples);
    const unknown = r.samples.filter((s) => s.verdict === 'unknown');
    const b = must(await bathySurveyCheck(unknown, r.requiredDepthM));
    const inGrid = range(N).filter(
      (i) => latOf(i) >= STRAIT.bathy.bbox[1] && latOf(i) < STRAIT.bathy.bbox[3],
    ).length;
    expect(b).toEqual({ covered: inGrid, shallower: 0, minM: STRAIT.bathy.depthM });
    expect(bathyLines(b, 'm')).toEqual({
      text: `Of the points with no chart data, ${inGrid} lie where a NOAA survey of the lake bed has soundings (shallowest 3.00 m). That is survey data, not a nautical chart — the verdicts above don’t change.`,
      bold: null,
    });
    expect(JSON.stringify(r.samples)).toBe(before);

    // Survey quality: B then C, the oldest survey 1998, C's accuracy at the shallowest depth.
    const q = await surveyQualitySource({ rateLimitMs: 0 })(densifyRoute(straitRoute(), 100));
    expect(q).toMatchObject({ coverage: 'complete', worstBand: 'C', complete: true });
    expect(q.areas).toEqual([
      { band: 'B', raw: 3, surveyEnd: '19980612' },
      { band: 'C', raw: 4, surveyEnd: '20030901' },
    ]);
    const accuracy = 2 + 0.05 * 1.5;
    expect(qualityLines(q, r, CLEARANCE, 'm')).toEqual([
      'Survey quality along this route: B, C — the oldest survey it crosses ended in 1998.',
      zocBand('C').summary,
      `There, the chart's own depths are stated to ±${accuracy.toFixed(1)} m — more than the 0.50 m you set under the keel. The depths this check compared could be that much shallower than charted.`,
    ]);
  });

  it('answers the south from the depth tiles and asks the ENC batch for exactly the rest', async () => {
    await loadWorld('strait');
    await check(straitRoute());
    const posts = await encPosts();
    expect(posts).toHaveLength(1);
    const beyondTiles = range(N).filter((i) => latOf(i) > STRAIT.depthTiles.maxLat);
    const line = polylineOf(posts[0]?.form);
    expect(line).toHaveLength(beyondTiles.length);
    line.forEach(([lon, lat], k) => {
      expect(lon).toBe(STRAIT.lon);
      expect(lat).toBeCloseTo(latOf(must(beyondTiles[k])), 6);
    });
    const form = must(posts[0]?.form);
    expect({ ...form, geometry: undefined }).toEqual({
      geometry: undefined,
      geometryType: 'esriGeometryPolyline',
      inSR: '4326',
      outSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'true',
      geometryPrecision: '6',
      f: 'json',
    });
    // The point sampler is for positions the batch was not asked about: there are none.
    expect(
      (await chartsRequests()).filter((q) => q.path === LAYER_227 && q.method === 'GET'),
    ).toEqual([]);
  });

  it.each([
    ['the depth-tile meta answers 503', 503, null],
    ['the tiles answer the wrong number of points', null, async () => []],
  ])('sends every point to the batch when %s', async (_, status, primary) => {
    await loadWorld('strait');
    if (status)
      await testbed.addFault({ match: { path: '/tiles/depth/meta.json' }, respond: { status } });
    const s = sources();
    const { batchSampler } = encSamplers({ rateLimitMs: 0 });
    const r = must(
      await check(straitRoute(), {
        ...s,
        batchSampler: primary ? withFallback(primary, batchSampler) : s.batchSampler,
      }),
    );
    expect(polylineOf((await encPosts())[0]?.form)).toHaveLength(N);
    expect(r.samples.map((x) => x.depthM)).toEqual(range(N).map((i) => bandDepth(latOf(i))));
  });

  it('fails what is still truncated after four halvings, and asks no point for it', async () => {
    await loadWorld('strait');
    await plantEnc({ '227': { features: [], exceededTransferLimit: true } });
    const r = must(await check(straitRoute()));
    const beyondTiles = range(N).filter((i) => latOf(i) > STRAIT.depthTiles.maxLat).length;
    expect(r.failedPointCount).toBe(beyondTiles);
    // 1 + 2 + 4 + 8 + 16 pieces, the first half of each the larger.
    const posts = await encPosts();
    expect(posts).toHaveLength(31);
    expect(polylineOf(posts[1]?.form)).toHaveLength(Math.ceil(beyondTiles / 2));
    expect(
      (await chartsRequests()).filter((q) => q.method === 'GET' && q.path === LAYER_227),
    ).toEqual([]);
    const { batchSampler } = encSamplers({ rateLimitMs: 0 });
    const [answer] = await batchSampler([{ lat: 44.03, lon: STRAIT.lon }]);
    expect(answer).toEqual({
      depthM: null,
      failed: true,
      error:
        'ENC Direct truncated the depth-area result (exceededTransferLimit) and it could not be split further',
    });
  });

  it('keeps a failed batch failed without a single point GET', async () => {
    await loadWorld('strait');
    await chartsFault({
      match: { path: LAYER_227, method: 'POST' },
      respond: { status: 500, text: 'boom' },
    });
    const r = must(await check(straitRoute()));
    expect(r.failedPointCount).toBe(
      range(N).filter((i) => latOf(i) > STRAIT.depthTiles.maxLat).length,
    );
    const methods = (await chartsRequests())
      .filter((q) => q.path === LAYER_227)
      .map((q) => q.method);
    expect(methods).toEqual(['POST']);
  });
});

describe('the point sampler', () => {
  it('spaces its GETs 120 ms apart and reads the depth areas holding the point', async () => {
    await loadWorld('strait');
    const { sampler } = encSamplers();
    const asked = [44.005, 44.012, 44.02, 44.042];
    const got: (number | null)[] = [];
    for (const lat of asked) got.push(await sampler(lat, STRAIT.lon));
    expect(got).toEqual(asked.map(bandDepth));
    const gets = (await chartsRequests()).filter((q) => q.path === LAYER_227);
    expect(gets.map((q) => q.method)).toEqual(asked.map(() => 'GET'));
    for (let i = 1; i < gets.length; i++)
      expect(must(gets[i]).at - must(gets[i - 1]).at).toBeGreaterThanOrEqual(120);
    expect(must(gets[0]?.form)).toEqual({
      geometry: `${STRAIT.lon},44.005`,
      geometryType: 'esriGeometryPoint',
      inSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      outFields: 'DRVAL1,DRVAL2',
      returnGeometry: 'false',
      f: 'json',
    });
    // Asked again: from the cache.
    expect(await sampler(44.005, STRAIT.lon)).toBe(6);
    expect((await chartsRequests()).filter((q) => q.path === LAYER_227)).toHaveLength(asked.length);
  });

  it('shares a cache of 5,000 positions with the batch: the 5,001st evicts the first', async () => {
    await loadWorld('strait');
    const { sampler, batchSampler } = encSamplers({ rateLimitMs: 0 });
    const points: LatLon[] = range(5001).map((i) => ({ lat: 44.0001 + i * 1e-5, lon: STRAIT.lon }));
    const answers = await batchSampler(points);
    expect(answers.every((a) => !a.failed)).toBe(true);
    expect(await encPosts()).toHaveLength(6);
    const gets = async () =>
      (await chartsRequests()).filter((q) => q.path === LAYER_227 && q.method === 'GET').length;
    expect(await sampler(must(points[1]).lat, STRAIT.lon)).toBe(6);
    expect(await gets()).toBe(0);
    expect(await sampler(must(points[0]).lat, STRAIT.lon)).toBe(6);
    expect(await gets()).toBe(1);
  });
});

describe('when dangers cannot be looked up', () => {
  it('calls nothing clear while the hazard layers hang', async () => {
    await loadWorld('strait-deep');
    for (const id of HAZARD_LAYERS)
      await chartsFault({
        match: { path: `/arcgis/rest/services/encdirect/enc_harbour/MapServer/${id}/query` },
        hang: true,
      });
    const r: DepthCheckResult = must(await check(straitRoute(), sources(200)));
    expect(r.samples.map((s) => s.depthM)).toEqual(range(N).map(() => 8));
    expect(r.verdict).toBe('unknown');
    expect(r.counts).toEqual({ clear: 0, shallow: 0, hazard: 0, unknown: N });
    expect(r.hazardCheck).toMatchObject({
      coverage: 'incomplete',
      unansweredQueryCount: 6,
      degradedSampleCount: N,
    });
    expect(degradedLine(r, 'm')).toBe(
      `Charted dangers could not be looked up for the whole route, so ${N} points the charted depths alone would have called deeper than the 2.30 m you need are reported as not known instead.`,
    );
    expect(degradedLine(r, 'ft')).toContain('deeper than the 7.5 ft you need');
    expect(r.log).toContain(
      'INCOMPLETE: 6 layer/chunk query(ies) went unanswered. The absence of a hazard in this result does NOT mean the chart records none.',
    );
    // Nothing is left clear, so none of the route reads as checked.
    expect(headline(r, 'm')).toBe('This route could not be checked against charted depths.');
  });
});

describe('sixty dangers', () => {
  it('lists the first 50 by rank, counts all 60, and marks from the dropped ones too', async () => {
    await loadWorld('strait-dangers');
    const r = must(await check(straitRoute()));
    const all = Object.entries(must(straitDangers.dangers)).flatMap(([layer, list]) =>
      list.map((d) => {
        const [lon, lat] = must(d.point);
        const valsou = typeof d.attributes.VALSOU === 'number' ? d.attributes.VALSOU : null;
        const rank = valsou === null ? 0 : d.attributes.EXPSOU === 2 ? 1 : valsou <= R ? 2 : 3;
        const distanceM = haversineM({ lat, lon }, { lat, lon: STRAIT.lon });
        return {
          layer: Number(layer),
          lat,
          lon,
          valsou,
          rank,
          distanceM,
          name: d.attributes.OBJNAM,
        };
      }),
    );
    expect(all).toHaveLength(60);
    const ranked = [...all].sort(
      (a, b) =>
        a.rank - b.rank ||
        (a.valsou !== null && b.valsou !== null ? a.valsou - b.valsou : 0) ||
        a.distanceM - b.distanceM,
    );
    expect(r.hazardCheck.hazards.map((h) => h.hazard.objnam)).toEqual(
      ranked.slice(0, 50).map((d) => d.name),
    );
    const dropped = ranked.slice(50);
    expect(r.hazardCheck).toMatchObject({
      chartedDangerCount: 60,
      unknownDepthCount: all.filter((d) => d.valsou === null).length,
      shoalerThanAreaCount: all.filter((d) => d.rank === 1).length,
      shoalerThanRequiredCount: all.filter((d) => d.valsou !== null && d.valsou <= R).length,
      droppedHazardCount: 10,
    });
    expect(r.log).toContain(
      `cap 50: dropped 10 lower-ranked hazard(s) from the list — ${dropped.filter((d) => d.valsou === null).length} with no charted depth, ${dropped.filter((d) => d.rank === 1).length} flagged shoaler than the surrounding depth area. Counts above are over ALL findings, not the capped list.`,
    );
    // The last sample lies 100 m from a dropped danger and beyond the corridor of every listed one.
    const last = must(r.samples[N - 1]);
    const near = (list: typeof all) => list.some((d) => haversineM(last, d) <= 250);
    expect(near(dropped)).toBe(true);
    expect(near(ranked.slice(0, 50))).toBe(false);
    expect(last.verdict).toBe('hazard');
  });
});

describe('a 300 km route', () => {
  it('stays within 1,000 samples and says how coarse they are', async () => {
    await loadWorld('strait-deep');
    const route = straitRoute(STRAIT.farNorth);
    const r = must(await check(route));
    expect(r.samples.length).toBeLessThanOrEqual(1000);
    const [a, b] = route.waypoints;
    const mean = haversineM(must(a), must(b)) / (r.samples.length - 1);
    expect(spacingLine(r)).toBe(
      `Checked about every ${Math.round(mean)} m along the route — coarser than the 100 m this check asks for, because the route is long enough to reach the sampling limit. Anything narrower than that can lie between two checked points.`,
    );
    expect(r.verdict).toBe('clear');
  });
});

describe('survey quality', () => {
  it('is partial when the answer was truncated', async () => {
    await loadWorld('strait');
    await encLimit(223, 1);
    const q = await surveyQualitySource({ rateLimitMs: 0 })(densifyRoute(straitRoute(), 100));
    expect(q).toMatchObject({ coverage: 'partial', complete: false });
    const posts = await encPosts('/arcgis/rest/services/encdirect/enc_harbour/MapServer/223/query');
    expect(posts).toHaveLength(1);
    expect({ ...posts[0]?.form, geometry: undefined }).toEqual({
      geometry: undefined,
      geometryType: 'esriGeometryPolyline',
      inSR: '4326',
      spatialRel: 'esriSpatialRelIntersects',
      distance: '250',
      units: 'esriSRUnit_Meter',
      outFields: 'CATZOC,SUREND',
      returnGeometry: 'false',
      f: 'json',
    });
  });
});
