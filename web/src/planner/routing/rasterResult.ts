// The routed result of a grid path: waypoints at the simplified points, each segment judged by
// the worst cell on its own line and by the chart's polygons, and nothing called clear on a
// chart that arrived incomplete.
import { haversineM } from '../../core/geo';
import { newRouteId, type RouteWaypoint } from '../route';
import { CLASS_NAMES, CellClass, type CellClassName, type ChartGrid } from './grid';
import {
  classVerdict,
  directDistance,
  emptyByClass,
  emptyByVerdict,
  type LegRouteResult,
  type RouteSegment,
} from './legResult';
import type { GridPoint } from './simplify';
import { judgeLine } from './tighten';

export interface RasterResultOptions {
  log: string[];
  idMaker?: () => string;
  directM?: number;
  endpointGapM: { start: number; goal: number };
}

const km = (m: number) => (m / 1000).toFixed(2);

export function rasterLegResult(
  A: RouteWaypoint,
  B: RouteWaypoint,
  grid: ChartGrid,
  points: GridPoint[],
  options: RasterResultOptions,
): LegRouteResult {
  const { log, endpointGapM } = options;
  const idMaker = options.idMaker ?? newRouteId;
  const directM = options.directM ?? directDistance(A, B);
  const turn = (p: GridPoint): RouteWaypoint => ({
    id: idMaker(),
    name: '',
    lat: p.lat,
    lon: p.lon,
    via: 'routed',
  });
  // Waypoints with the class each remembers from its point.
  const stops: { wp: RouteWaypoint; cls: CellClassName }[] = [
    { wp: A, cls: points[0]?.cellClass ?? 'unknown' },
  ];
  const later = endpointGapM.start > 0 ? points : points.slice(1);
  for (const p of later) stops.push({ wp: turn(p), cls: p.cellClass });
  const lastCls = points.at(-1)?.cellClass ?? 'unknown';
  if (endpointGapM.goal > 0 || stops.length < 2) stops.push({ wp: B, cls: lastCls });
  else stops[stops.length - 1] = { wp: B, cls: stops[stops.length - 1]!.cls };

  const incomplete = !grid.complete;
  const segments: RouteSegment[] = [];
  const byVerdict = emptyByVerdict();
  const byClass = emptyByClass();
  let total = 0;
  for (let i = 1; i < stops.length; i++) {
    const from = stops[i - 1]!.wp;
    const to = stops[i]!.wp;
    let shallowest: number | null = null;
    let noDepth = 0;
    const { cls, cells } = judgeLine(
      grid,
      [from.lon, from.lat],
      [to.lon, to.lat],
      CellClass[stops[i]!.cls],
    );
    for (const c of cells) {
      const d = grid.chartedDepthM[c]!;
      if (Number.isNaN(d)) noDepth++;
      else if (shallowest === null || d < shallowest) shallowest = d;
    }
    const cellClass = CLASS_NAMES[cls]!;
    let verdict = classVerdict(cellClass);
    if (incomplete && verdict === 'clear') verdict = 'unknown';
    const distanceM = haversineM(from, to);
    segments.push({
      from,
      to,
      distanceM,
      verdict,
      cellClass,
      shallowestChartedDepthM: shallowest,
      cellCount: cells.length,
      cellsWithNoChartedDepth: noDepth,
    });
    byVerdict[verdict] += distanceM;
    byClass[cellClass] += distanceM;
    total += distanceM;
  }
  log.push(
    `route: ${km(total)} km over ${segments.length} segment(s) against a ${km(directM)} km straight line — ${km(byVerdict.clear)} km charted deeper than the boat needs, ${km(byVerdict.shallow)} km charted shallower, ${km(byVerdict.hazard)} km with a charted danger or land, ${km(byVerdict.unknown)} km with nothing charted`,
  );
  if (incomplete)
    log.push(
      'part of the chart behind this route went unread, so no stretch of it is reported as charted deeper than the boat needs, whatever the depth areas that did arrive say',
    );
  return {
    waypoints: stops.map((s) => s.wp),
    segments,
    outcome: 'routed',
    distanceM: total,
    directDistanceM: directM,
    distanceByVerdict: byVerdict,
    distanceByCellClass: byClass,
    chartCoverage: incomplete ? 'incomplete' : 'complete',
    endpointGapM: { ...endpointGapM },
    failures: grid.failures,
    bbox: grid.bbox,
    cellM: grid.cellM,
    requiredDepthM: grid.requiredDepthM,
    graphComparison: null,
    routedBy: 'raster',
    log,
  };
}
