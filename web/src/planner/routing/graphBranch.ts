// The leg planner's graph branch: graph and land mask of the leg's box, chart-land probes at
// both ends, the search, the rounds that exclude edges crossing the mask's land, and a wider box
// when the first finds nothing. Every way out but a path logs its reason and hands over to the
// grid router.
import { haversineM, type LatLon } from '../../core/geo';
import { chartLandProbe } from '../tiles/chartLandProbe';
import { fetchLandMask, landMaskPredicate } from '../tiles/landMask';
import { edgeId, fetchRoutingGraph } from '../tiles/routingGraph';
import { boxAround } from '../tiles/tileMath';
import { message, type TileSource } from '../tiles/tileSource';
import type { Box, LandMask, Ring, RoutingGraph } from '../tiles/types';
import { boxRing } from './exactLine';
import {
  CROSSING_BOX_DEG,
  MAX_EXCLUSION_ROUNDS,
  NEIGHBOUR_SAMPLE_BUDGET,
  NEIGHBOUR_SAMPLE_M,
  PATH_SAMPLE_M,
  PROBE_HALF_SIZE_M,
  WIDE_LEG_FRACTION,
  WIDE_MARGIN_FACTOR,
} from './constants';
import { indexGraph, indexedEdgeId } from './graphIndex';
import { searchGraph, type GraphPath, type GraphPathLeg } from './searchGraph';

export type LandAnswer = 'land' | 'water' | 'outside';
export type LandTest = (lon: number, lat: number) => LandAnswer;
/** A chart-land test; with its rings when known, so a line can be proven against it exactly. */
export type LandProbe = ((lon: number, lat: number) => boolean) & { outlines?: Ring[] };
export type MaskPredicate = (lon: number, lat: number) => boolean | null;

export interface GraphBranchOptions {
  /** Great-circle distance A–B. */
  directM: number;
  /** The first box's margin. */
  marginM: number;
  requiredDepthM: number | null;
  allowUnsurveyed: boolean;
}

export type GraphBranchResult =
  | {
      kind: 'path';
      path: GraphPath;
      graph: RoutingGraph;
      /** The box whose graph served: the first, or the wider one. */
      box: Box;
      landTest: LandTest | null;
      maskPredicate: MaskPredicate | null;
      /** The mask's water rings and region boxes: between them its answer cannot change. */
      maskOutlines: Ring[] | null;
      probes: { A: LandProbe | null; B: LandProbe | null };
    }
  | { kind: 'handover' };

const HANDOVER: GraphBranchResult = { kind: 'handover' };

/** Graph and land mask of a box, loaded together. */
async function loadBox(box: Box, source: TileSource) {
  const [graph, mask] = await Promise.all([
    fetchRoutingGraph(box, source),
    // A land-mask failure counts as no mask.
    fetchLandMask(box, source).catch(() => null),
  ]);
  return { graph, mask };
}

/** The first of `count` even samples of the segment that the test calls land, or null. */
function firstLand(
  test: LandTest,
  aLon: number,
  aLat: number,
  bLon: number,
  bLat: number,
  count: number,
): [number, number] | null {
  for (let i = 0; i < count; i++) {
    const t = count === 1 ? 0 : i / (count - 1);
    const lon = aLon + (bLon - aLon) * t;
    const lat = aLat + (bLat - aLat) * t;
    if (test(lon, lat) === 'land') return [lon, lat];
  }
  return null;
}

/** A path leg's crossing point: its first land sample, 8 m apart along the segment. */
function legLand(leg: GraphPathLeg, test: LandTest): [number, number] | null {
  const count = Math.ceil(haversineM(leg.from, leg.to) / PATH_SAMPLE_M) + 1;
  return firstLand(test, leg.from.lon, leg.from.lat, leg.to.lon, leg.to.lat, count);
}

/**
 * Edges of the path that cross land are excluded, with their neighbours near the crossings that
 * cross it too; the count of offenders and of neighbours, or null when the path stands.
 */
function excludeCrossings(
  path: GraphPath,
  graph: RoutingGraph,
  test: LandTest,
  excluded: Set<string>,
): { offenders: number; neighbours: number } | null {
  const ix = indexGraph(graph);
  const crossings: [number, number][] = [];
  const offenders: string[] = [];
  for (const leg of path.legs) {
    const hit = legLand(leg, test);
    if (!hit) continue;
    crossings.push(hit);
    offenders.push(edgeId(leg.from.key, leg.to.key));
  }
  if (!offenders.length) return null;
  for (const id of offenders) excluded.add(id);
  let spent = 0;
  let neighbours = 0;
  for (let e = 0; e < ix.edgeCount; e++) {
    const a = ix.edgeA[e]!;
    const b = ix.edgeB[e]!;
    const minLon = Math.min(ix.lon[a]!, ix.lon[b]!) - CROSSING_BOX_DEG;
    const maxLon = Math.max(ix.lon[a]!, ix.lon[b]!) + CROSSING_BOX_DEG;
    const minLat = Math.min(ix.lat[a]!, ix.lat[b]!) - CROSSING_BOX_DEG;
    const maxLat = Math.max(ix.lat[a]!, ix.lat[b]!) + CROSSING_BOX_DEG;
    if (!crossings.some(([x, y]) => x >= minLon && x <= maxLon && y >= minLat && y <= maxLat))
      continue;
    const id = indexedEdgeId(graph, ix, e);
    if (excluded.has(id)) continue;
    const count = Math.ceil(ix.m[e]! / NEIGHBOUR_SAMPLE_M) + 1;
    if (spent + count > NEIGHBOUR_SAMPLE_BUDGET) break;
    spent += count;
    if (firstLand(test, ix.lon[a]!, ix.lat[a]!, ix.lon[b]!, ix.lat[b]!, count)) {
      excluded.add(id);
      neighbours++;
    }
  }
  return { offenders: offenders.length, neighbours };
}

/** Search, then exclude land crossings and search again, at most four times. */
function searchWithRounds(
  graph: RoutingGraph,
  A: LatLon,
  B: LatLon,
  options: GraphBranchOptions,
  test: LandTest | null,
  probes: { A: LandProbe | null; B: LandProbe | null },
  excluded: Set<string>,
  log: string[],
): GraphPath | null {
  const openWater = test
    ? {
        start: (lon: number, lat: number) => test(lon, lat) !== 'land' && !probes.A?.(lon, lat),
        goal: (lon: number, lat: number) => test(lon, lat) !== 'land' && !probes.B?.(lon, lat),
      }
    : null;
  const search = () =>
    searchGraph(graph, A, B, {
      requiredDepthM: options.requiredDepthM,
      allowUnsurveyed: options.allowUnsurveyed,
      excluded,
      openWater,
      log,
    });
  let path = search();
  if (!test) return path;
  for (let round = 0; path; round++) {
    if (round === MAX_EXCLUSION_ROUNDS) {
      // Four rounds spent: the last search's path stands only if it no longer crosses.
      if (!pathCrosses(path, test)) return path;
      log.push(
        'the graph path still crosses the land mask after four exclusion rounds; treating as no path',
      );
      return null;
    }
    const crossed = excludeCrossings(path, graph, test, excluded);
    if (!crossed) return path;
    log.push(
      `${crossed.offenders} edge(s) of the graph path cross the land mask (a sand spit or breakwall below the build sources’ resolution); excluded along with ${crossed.neighbours} neighbouring edge(s) that cross it too, searching again`,
    );
    path = search();
  }
  return path;
}

const pathCrosses = (path: GraphPath, test: LandTest): boolean =>
  path.legs.some((leg) => legLand(leg, test) !== null);

/**
 * The graph branch of one leg from A to B over `box` (the leg's first box). The caller's tile
 * source reaches every loader, so the same code runs in the page, a worker and the tests.
 */
export async function routeOnGraph(
  A: LatLon,
  B: LatLon,
  box: Box,
  options: GraphBranchOptions,
  source: TileSource,
  log: string[],
): Promise<GraphBranchResult> {
  try {
    const first = await loadBox(box, source);
    if (!first.graph) {
      log.push('the routing graph has no coverage here; routing from the chart instead');
      return HANDOVER;
    }
    if (first.mask) log.push(...first.mask.log);
    const [probeA, probeB] = await Promise.all(
      [A, B].map(async (p) => {
        const around = boxAround([p], PROBE_HALF_SIZE_M);
        return around ? chartLandProbe(around, source).catch(() => null) : null;
      }),
    );
    const probes = { A: probeA ?? null, B: probeB ?? null };
    const landTestOf = (mask: MaskPredicate | null): LandTest | null => {
      if (!mask && !probes.A && !probes.B) return null;
      return (lon, lat) => {
        if (probes.A?.(lon, lat) || probes.B?.(lon, lat)) return 'land';
        const answer = mask ? mask(lon, lat) : null;
        return answer === null ? 'outside' : answer ? 'water' : 'land';
      };
    };
    const excluded = new Set<string>();

    const maskOf = (m: typeof first.mask): MaskPredicate | null =>
      m?.landMask ? landMaskPredicate(m.landMask) : null;
    const outlinesOf = (m: LandMask | null | undefined): Ring[] | null =>
      m ? [...m.waters.flat(), ...m.regions.map(boxRing)] : null;
    let mask = maskOf(first.mask);
    let maskOutlines = outlinesOf(first.mask?.landMask);
    let landTest = landTestOf(mask);
    let graph = first.graph;
    let served = box;
    let path = searchWithRounds(graph, A, B, options, landTest, probes, excluded, log);

    if (!path) {
      const wideM = Math.max(
        WIDE_MARGIN_FACTOR * options.marginM,
        WIDE_LEG_FRACTION * options.directM,
      );
      log.push(
        `no path in the first box; widening the corridor to a ${(wideM / 1000).toFixed(1)} km margin and asking the graph again — a detour around a peninsula can leave a box drawn around the straight line`,
      );
      const wideBox = boxAround([A, B], wideM);
      const wide = wideBox ? await loadBox(wideBox, source) : null;
      if (wide?.graph && wideBox) {
        if (wide.mask) log.push(...wide.mask.log);
        const wideMask = maskOf(wide.mask);
        const wideTest = landTestOf(wideMask);
        const widePath = searchWithRounds(
          wide.graph,
          A,
          B,
          options,
          wideTest,
          probes,
          excluded,
          log,
        );
        if (widePath) {
          path = widePath;
          graph = wide.graph;
          served = wideBox;
          mask = wideMask;
          maskOutlines = outlinesOf(wide.mask?.landMask);
          landTest = wideTest;
        }
      }
    }
    if (!path) {
      log.push(
        'the routing graph found no path this boat can use; routing from the chart instead, which searches water the graph does not represent',
      );
      return HANDOVER;
    }
    return {
      kind: 'path',
      path,
      graph,
      box: served,
      landTest,
      maskPredicate: mask,
      maskOutlines,
      probes,
    };
  } catch (e) {
    log.push(`the routing graph could not be read (${message(e)}); routing from the chart instead`);
    return HANDOVER;
  }
}
