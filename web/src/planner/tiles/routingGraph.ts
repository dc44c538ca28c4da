// The routing graph of a box from the cloud's graph tiles, each edge once.
import { coverageOf, fetchTiles, isNum, isObject } from './coverage';
import { tileName, type TileAddress } from './tileMath';
import { defaultTileSource, type TileSource } from './tileSource';
import type { Box, GraphEdge, RoutingGraph } from './types';

const TIMEOUT_MS = 45_000;

/** A node's key: lon and lat in 1e-5 degrees, longitude first. */
export function nodeKey(lon: number, lat: number): string {
  return `${Math.round(lon * 100_000)},${Math.round(lat * 100_000)}`;
}

/** One identity for an edge and its reverse. */
export function edgeId(a: string, b: string): string {
  return a < b ? `${a}|${b}` : `${b}|${a}`;
}

export async function fetchRoutingGraph(
  box: Box,
  source: TileSource = defaultTileSource(),
): Promise<RoutingGraph | null> {
  const cov = await coverageOf('graph', box, source, TIMEOUT_MS);
  if (cov.state !== 'covered') return null;
  const results = await fetchTiles('graph', cov.meta, cov.tiles, source, TIMEOUT_MS);
  const failures: string[] = [];
  const edges: GraphEdge[] = [];
  const seen = new Set<string>();
  results.forEach((r, i) => {
    const name = tileName(cov.tiles[i] as TileAddress);
    if (!r.ok) return void failures.push(`graph tile ${name}: ${r.error}`);
    const list = isObject(r.value) ? r.value.edges : undefined;
    if (!Array.isArray(list)) return void failures.push(`graph tile ${name}: no edges list`);
    for (const e of list as unknown[]) {
      if (!isObject(e)) continue;
      const { a, b, m, d, s, lane } = e;
      if (typeof a !== 'string' || typeof b !== 'string' || !isNum(m)) continue;
      const id = edgeId(a, b);
      if (seen.has(id)) continue;
      seen.add(id);
      const edge: GraphEdge = { a, b, m, d: isNum(d) ? d : null, survey: s === 1 };
      if (typeof lane === 'string') edge.lane = lane;
      edges.push(edge);
    }
  });
  const log = [
    `routing graph: ${cov.tiles.length} tile(s), ${edges.length} edge(s) over ${cov.regions.length} region(s)`,
  ];
  if (failures.length)
    log.push(
      `INCOMPLETE: ${failures.length} graph tile(s) went unfetched. Water missing from this graph is UNKNOWN, not absent — it must not be routed around as though it were land.`,
    );
  return { meta: cov.meta, edges, complete: failures.length === 0, failures, log };
}
