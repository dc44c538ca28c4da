// The cloud's routing tiles of a world: one JSON answer per kind and z/x/y. Features go into
// every tile their box touches; graph edges too, turned round in every other tile, so the
// program meets duplicates the way prepared tiles carry them.
import { worldDepthAreas, type Pt, type RoutingKind } from './routingWorld.js';
import type { ChartWorld } from './world.js';

interface Bounds {
  w: number;
  s: number;
  e: number;
  n: number;
}

function tileBounds(z: number, x: number, y: number): Bounds {
  const lon = (tx: number) => (tx / 2 ** z) * 360 - 180;
  const lat = (ty: number) =>
    (Math.atan(Math.sinh(Math.PI * (1 - (2 * ty) / 2 ** z))) * 180) / Math.PI;
  return { w: lon(x), e: lon(x + 1), n: lat(y), s: lat(y + 1) };
}

function boundsOf(points: Pt[]): Bounds {
  const lons = points.map((p) => p[0]);
  const lats = points.map((p) => p[1]);
  return { w: Math.min(...lons), e: Math.max(...lons), s: Math.min(...lats), n: Math.max(...lats) };
}

const touches = (a: Bounds, b: Bounds) => a.w <= b.e && b.w <= a.e && a.s <= b.n && b.s <= a.n;

// Sutherland–Hodgman against the tile's four edges; even-odd answers inside stay the same.
function clipRing(ring: Pt[], b: Bounds): Pt[] {
  const edges: [(p: Pt) => boolean, (p: Pt, q: Pt) => Pt][] = [
    [(p) => p[0] >= b.w, (p, q) => [b.w, p[1] + ((q[1] - p[1]) * (b.w - p[0])) / (q[0] - p[0])]],
    [(p) => p[0] <= b.e, (p, q) => [b.e, p[1] + ((q[1] - p[1]) * (b.e - p[0])) / (q[0] - p[0])]],
    [(p) => p[1] >= b.s, (p, q) => [p[0] + ((q[0] - p[0]) * (b.s - p[1])) / (q[1] - p[1]), b.s]],
    [(p) => p[1] <= b.n, (p, q) => [p[0] + ((q[0] - p[0]) * (b.n - p[1])) / (q[1] - p[1]), b.n]],
  ];
  let out = ring;
  for (const [inside, cut] of edges) {
    const input = out;
    out = [];
    for (let i = 0; i < input.length; i++) {
      const p = input[i] as Pt;
      const prev = input[(i + input.length - 1) % input.length] as Pt;
      if (inside(p)) {
        if (!inside(prev)) out.push(cut(prev, p));
        out.push(p);
      } else if (inside(prev)) out.push(cut(prev, p));
    }
  }
  return out;
}

function nodePoint(k: string): Pt {
  const [x, y] = k.split(',').map(Number) as [number, number];
  return [x / 100_000, y / 100_000];
}

/** The coverage document of a kind, or null when the world has no such tile set. */
export function routingMeta(world: ChartWorld, kind: RoutingKind): unknown {
  const set = world.tileSets?.[kind];
  if (!set) return null;
  if (kind !== 'bathy') return set;
  return {
    ...set,
    ...(world.bathyAttribution ? { attribution: world.bathyAttribution } : {}),
    ...(world.bathyNotForNavigation ? { notForNavigation: world.bathyNotForNavigation } : {}),
  };
}

/** The tile's JSON value, or null when the kind has no tile set at that zoom. */
export function routingTile(
  world: ChartWorld,
  kind: RoutingKind,
  z: number,
  x: number,
  y: number,
): unknown {
  const set = world.tileSets?.[kind];
  if (!set || set.zoom !== z) return null;
  const t = tileBounds(z, x, y);
  switch (kind) {
    case 'graph': {
      const flip = (x + y) % 2 === 1;
      const edges = (world.graph ?? [])
        .filter((e) => touches(boundsOf([nodePoint(e.a), nodePoint(e.b)]), t))
        .map((e) => (flip ? { ...e, a: e.b, b: e.a } : e));
      return { edges };
    }
    case 'land':
      // Cut to the tile, as prepared tiles are: water of a tile that fails is missing.
      return {
        water: (world.water ?? []).flatMap((p) => {
          const rings = p.map((r) => clipRing(r, t)).filter((r) => r.length >= 3);
          return rings.length && p[0] && clipRing(p[0], t).length >= 3 ? [rings] : [];
        }),
      };
    case 'depth':
      return {
        areas: worldDepthAreas(world)
          .filter((a) => a.rings[0] && touches(boundsOf(a.rings[0]), t))
          .map((a) => ({ rings: a.rings, d1: a.props.DRVAL1, b: a.props.band })),
        lanes: (world.lanes ?? []).filter((l) => touches(boundsOf(l.pts), t)),
      };
    case 'bathy': {
      const g = (world.bathy ?? []).find((b) =>
        touches({ w: b.bbox[0], s: b.bbox[1], e: b.bbox[2], n: b.bbox[3] }, t),
      );
      if (!g) return {};
      const bytes = Buffer.alloc(g.dm.length * 2);
      g.dm.forEach((v, i) => bytes.writeInt16LE(v, i * 2));
      return {
        bbox: g.bbox,
        w: g.w,
        h: g.h,
        d: bytes.toString('base64'),
        ...(g.nodata !== undefined ? { nodata: g.nodata } : {}),
      };
    }
  }
}
