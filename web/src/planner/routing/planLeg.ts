// The leg planner: one leg from A to B, on the routing graph first and on the chart grid when
// the graph cannot serve. Nothing here throws to the caller; every refusal and hand-over is a
// sentence in the one log threaded through every step, in the order things happened.
import { haversineM } from '../../core/geo';
import { requiredDepthM as requiredDepth } from '../plannerSettings';
import { newRouteId, type RouteWaypoint } from '../route';
import { chartLandProbe } from '../tiles/chartLandProbe';
import { depthTileLookup } from '../tiles/depthTiles';
import { boxAround } from '../tiles/tileMath';
import { defaultTileSource, message, type TileSource } from '../tiles/tileSource';
import type { Box, WaterModel } from '../tiles/types';
import { waterModelSource } from '../tiles/waterModel';
import {
  AUTO_ROUTE_MAX_M,
  BOX_MARGIN_FRACTION,
  GAP_BOX_MARGIN_M,
  MIN_BOX_MARGIN_M,
} from './constants';
import { routeOnGraph } from './graphBranch';
import { graphLegResult } from './graphResult';
import { buildChartGrid } from './grid';
import { gridRoute } from './gridRoute';
import { notBuiltResult, type LegRouteResult } from './legResult';
import { judgeShoreApproach } from './shore';

export type RoutingModel = 'auto' | 'graph' | 'raster';

export interface PlanLegOptions {
  draftM: number | null | undefined;
  keelClearanceM: number | null | undefined;
  allowUnsurveyed: boolean;
  routingModel: RoutingModel;
  idMaker?: () => string;
  /** The grid's water model in place of the chart services' (a scripted sea, a benchmark). */
  waterModelFor?: (box: Box) => Promise<WaterModel>;
}

const f4 = (v: number) => v.toFixed(4);
const km1 = (m: number) => (m / 1000).toFixed(1);

/** Phases of the last `planLeg` call, for the benchmark's split of wall time. */
export interface LegTimings {
  graphMs: number;
  assemblyMs: number;
  gridMs: number;
}

export async function planLeg(
  A: RouteWaypoint,
  B: RouteWaypoint,
  options: PlanLegOptions,
  source?: TileSource,
  timings?: LegTimings,
): Promise<LegRouteResult> {
  const log: string[] = [];
  const R = requiredDepth(options.draftM, options.keelClearanceM);
  const idMaker = options.idMaker ?? newRouteId;
  const finite = [A.lat, A.lon, B.lat, B.lon].every(Number.isFinite);
  if (!finite) {
    log.push('one or both waypoints are not a usable position; no water model was built');
    return notBuiltResult(A, B, R, log, 'incomplete');
  }
  const directM = haversineM(A, B);
  if (directM > AUTO_ROUTE_MAX_M) {
    log.push(
      `CAPPED: the direct distance is ${km1(directM)} km, past the 185.2 km auto-routing limit. No chart was fetched and no path was computed — this is the straight line, and nothing along it has been examined.`,
    );
    return notBuiltResult(A, B, R, log, 'incomplete');
  }
  const marginM = Math.max(MIN_BOX_MARGIN_M, BOX_MARGIN_FRACTION * directM);
  const box = boxAround([A, B], marginM);
  if (!box) {
    log.push('could not build a bounding box for these waypoints; no water model was built');
    return notBuiltResult(A, B, R, log, 'incomplete');
  }
  log.push(
    `box: ${f4(box.minLat)},${f4(box.minLon)} → ${f4(box.maxLat)},${f4(box.maxLon)} (${km1(marginM)} km margin around a ${km1(directM)} km leg)`,
  );
  const tiles = source ?? defaultTileSource();
  const clock = () => performance.now();

  if (options.routingModel !== 'raster') {
    const t0 = clock();
    const branch = await routeOnGraph(
      A,
      B,
      box,
      { directM, marginM, requiredDepthM: R, allowUnsurveyed: options.allowUnsurveyed },
      tiles,
      log,
    );
    const t1 = clock();
    if (timings) timings.graphMs = t1 - t0;
    if (branch.kind === 'path') {
      try {
        const { path } = branch;
        const legs = path.legs;
        const first = legs[0]?.from;
        const last = legs.at(-1)?.to;
        const gapBox = (p: RouteWaypoint, node: typeof first) =>
          node ? boxAround([p, node], GAP_BOX_MARGIN_M) : null;
        const probeOf = async (b: Box | null) =>
          b ? chartLandProbe(b, tiles).catch(() => null) : null;
        const ends = legs.flatMap((l) => [l.from, l.to]);
        const lookupBox = boxAround([A, B, ...ends], GAP_BOX_MARGIN_M);
        const [startClass, goalClass, lookup, startProbe, goalProbe] = await Promise.all([
          path.endpointGapM.start > 0 && first
            ? judgeShoreApproach(A, first, R, { source: tiles }, log)
            : null,
          path.endpointGapM.goal > 0 && last
            ? judgeShoreApproach(B, last, R, { source: tiles }, log)
            : null,
          lookupBox ? depthTileLookup(lookupBox, tiles).catch(() => null) : null,
          path.endpointGapM.start > 0 ? probeOf(gapBox(A, first)) : null,
          path.endpointGapM.goal > 0 ? probeOf(gapBox(B, last)) : null,
        ]);
        const result = graphLegResult({
          A,
          B,
          path,
          graph: branch.graph,
          requiredDepthM: R,
          directM,
          box,
          log,
          idMaker,
          shoreClasses: { start: startClass, goal: goalClass },
          maskPredicate: branch.maskPredicate,
          maskOutlines: branch.maskOutlines,
          depthLookup: lookup,
          gapProbes: { start: startProbe, goal: goalProbe },
          waypointProbes: branch.probes,
        });
        if (timings) timings.assemblyMs = clock() - t1;
        return result;
      } catch (e) {
        log.push(
          `the routing graph could not be read (${message(e)}); routing from the chart instead`,
        );
      }
    }
  }

  const t2 = clock();
  try {
    const modelFor = options.waterModelFor ?? waterModelSource({ source });
    const model = await modelFor(box);
    const grid = buildChartGrid(model, { bbox: box, requiredDepthM: R });
    log.push(...grid.log);
    const result = gridRoute(A, B, grid, {
      allowUnsurveyed: options.allowUnsurveyed,
      idMaker,
      log,
      directM,
      fineGridFor: (b) => buildChartGrid(model, { bbox: b, requiredDepthM: R }),
    });
    if (timings) timings.gridMs = clock() - t2;
    return result;
  } catch (e) {
    // The grid road has no fallback of its own: its failure still comes back as a result.
    log.push(`the chart grid could not be built (${message(e)}); no path was computed`);
    return notBuiltResult(A, B, R, log, 'incomplete');
  }
}
