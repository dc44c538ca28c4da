// The depth marks the route editor map draws over the route: which stretches of the samples are
// not charted, shallow or obstructed, and the pixel geometry of their marks. Pure, so the drawing
// is tested (and benchmarked) without a map; RouteEditorMap only turns the shapes into SVG.

export type MarkedVerdict = 'unknown' | 'shallow' | 'hazard';

export interface DepthMarkStyle {
  verdict: MarkedVerdict;
  color: string;
  /** A `stretch` is drawn along the samples; a `glyph` marks each sample on its own. */
  kind: 'stretch' | 'glyph';
  /** SVG dash pattern, or null for a solid line. */
  dashes: string | null;
}

/** The dark edge under every mark, so it reads on any chart colour. */
export const DEPTH_MARK_CASING = 'rgba(4,8,20,0.8)';

/** In drawing order: later marks lie over earlier ones. */
export const DEPTH_MARK_STYLES: readonly DepthMarkStyle[] = Object.freeze([
  { verdict: 'unknown', color: '#ef4444', kind: 'stretch', dashes: '2 7' },
  { verdict: 'shallow', color: '#ff2e9a', kind: 'stretch', dashes: null },
  { verdict: 'hazard', color: '#b06bff', kind: 'glyph', dashes: null },
]);

export const DEPTH_EXPLANATIONS: Readonly<Record<'hazard' | 'unknown', string>> = Object.freeze({
  hazard:
    'Charted obstruction: the chart records a wreck, rock or other danger here. The path passes it — check this stretch before you use it.',
  unknown:
    'No chart data here: this app’s sources say nothing about the depth on this stretch. That is not the same as it being deep enough — nobody looked.',
});

/** The dark exclamation mark on a badge. */
export const BADGE_MARK_COLOR = '#0a0f1d';

/** A sample as the depth check or an auto-route gives it; the verdict may be absent or foreign. */
export interface MarkSample {
  lat: number;
  lon: number;
  verdict?: unknown;
}

export interface DepthRun {
  verdict: MarkedVerdict;
  /** First and last sample index, both included. */
  start: number;
  end: number;
}

export interface Point {
  x: number;
  y: number;
}

export type Project = (lat: number, lon: number) => Point;

export type OverlayShape =
  | {
      kind: 'line';
      verdict: MarkedVerdict;
      points: Point[];
      color: string;
      dashes: string | null;
      casingWidth: number;
      width: number;
    }
  | {
      kind: 'dot';
      verdict: MarkedVerdict;
      at: Point;
      color: string;
      casingWidth: number;
      width: number;
    }
  | {
      kind: 'diamond';
      verdict: MarkedVerdict;
      at: Point;
      halfDiagonal: number;
      color: string;
      casingWidth: number;
      width: number;
    }
  | {
      kind: 'badge';
      verdict: 'hazard' | 'unknown';
      at: Point;
      radius: number;
      casingWidth: number;
      color: string;
      markColor: string;
      markWidth: number;
      explanation: string;
    };

const STYLE_OF = new Map(DEPTH_MARK_STYLES.map((s) => [s.verdict, s]));

function markedVerdict(v: unknown): MarkedVerdict | null {
  return typeof v === 'string' && STYLE_OF.has(v as MarkedVerdict) ? (v as MarkedVerdict) : null;
}

/**
 * Consecutive samples of one marked verdict, as index ranges in sample order. `clear`, a missing
 * sample or verdict and any other text end the current run.
 */
export function depthRuns(samples: readonly (MarkSample | null | undefined)[]): DepthRun[] {
  const runs: DepthRun[] = [];
  let current: DepthRun | null = null;
  for (let i = 0; i < samples.length; i++) {
    const verdict = markedVerdict(samples[i]?.verdict);
    if (current && verdict === current.verdict) {
      current.end = i;
      continue;
    }
    current = verdict ? { verdict, start: i, end: i } : null;
    if (current) runs.push(current);
  }
  return runs;
}

const STRETCH = { casingWidth: 10, width: 6.5 };
const DOT = { casingWidth: 15, width: 10.5 };
const DIAMOND = { halfDiagonal: 8.5, casingWidth: 4.5, width: 2.5 };
const BADGE = { radius: 9, casingWidth: 2, markWidth: 2.2 };

/**
 * The marks of RUNS in drawing order: every verdict's marks in the order of DEPTH_MARK_STYLES,
 * then the badges of the `hazard` and `unknown` runs on top. A run whose samples are missing or
 * have no position is skipped rather than drawn at a made-up place.
 */
export function overlayShapes(
  runs: readonly DepthRun[],
  samples: readonly (MarkSample | null | undefined)[],
  project: Project,
): OverlayShape[] {
  const shapes: OverlayShape[] = [];
  const badges: OverlayShape[] = [];
  const at = (i: number): Point | null => {
    const s = samples[i];
    return s && Number.isFinite(s.lat) && Number.isFinite(s.lon) ? project(s.lat, s.lon) : null;
  };
  for (const style of DEPTH_MARK_STYLES) {
    for (const run of runs) {
      if (run.verdict !== style.verdict) continue;
      const points: Point[] = [];
      for (let i = run.start; i <= run.end; i++) {
        const p = at(i);
        if (p) points.push(p);
      }
      if (!points.length) continue;
      const { verdict, color } = style;
      if (style.kind === 'glyph') {
        for (const p of points) shapes.push({ kind: 'diamond', verdict, at: p, color, ...DIAMOND });
      } else if (run.end > run.start) {
        shapes.push({ kind: 'line', verdict, points, color, dashes: style.dashes, ...STRETCH });
      } else {
        shapes.push({ kind: 'dot', verdict, at: points[0] as Point, color, ...DOT });
      }
      if (verdict === 'hazard' || verdict === 'unknown') {
        const middle = at(Math.floor((run.start + run.end) / 2));
        if (middle) {
          badges.push({
            kind: 'badge',
            verdict,
            at: middle,
            color,
            markColor: BADGE_MARK_COLOR,
            explanation: DEPTH_EXPLANATIONS[verdict],
            ...BADGE,
          });
        }
      }
    }
  }
  return [...shapes, ...badges];
}
