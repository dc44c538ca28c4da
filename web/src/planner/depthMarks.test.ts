import { describe, expect, it } from 'vitest';
import {
  DEPTH_EXPLANATIONS,
  DEPTH_MARK_CASING,
  DEPTH_MARK_STYLES,
  depthRuns,
  overlayShapes,
  type MarkSample,
} from './depthMarks';

/** Samples one unit of longitude apart along the equator, with these verdicts. */
const along = (...verdicts: unknown[]): MarkSample[] =>
  verdicts.map((verdict, i) => ({ lat: 0, lon: i, verdict }));

// Ten pixels a degree east, y down for north.
const linear = (lat: number, lon: number) => ({ x: lon * 10, y: -lat * 10 });

describe('depthRuns', () => {
  it.each([
    [
      ['clear', 'unknown', 'unknown', 'clear', 'shallow'],
      [
        { verdict: 'unknown', start: 1, end: 2 },
        { verdict: 'shallow', start: 4, end: 4 },
      ],
    ],
    [
      ['hazard', 'hazard', undefined, 'hazard'],
      [
        { verdict: 'hazard', start: 0, end: 1 },
        { verdict: 'hazard', start: 3, end: 3 },
      ],
    ],
    [
      ['shallow', 'bogus', 'shallow', 'unknown', 'hazard'],
      [
        { verdict: 'shallow', start: 0, end: 0 },
        { verdict: 'shallow', start: 2, end: 2 },
        { verdict: 'unknown', start: 3, end: 3 },
        { verdict: 'hazard', start: 4, end: 4 },
      ],
    ],
    [[], []],
  ])('%j gives %j', (verdicts, runs) => {
    expect(depthRuns(along(...verdicts))).toEqual(runs);
  });

  it('a missing sample ends a run', () => {
    const samples = along('unknown', 'unknown', 'unknown');
    expect(depthRuns([samples[0], undefined, samples[2]])).toEqual([
      { verdict: 'unknown', start: 0, end: 0 },
      { verdict: 'unknown', start: 2, end: 2 },
    ]);
  });
});

describe('overlayShapes', () => {
  it('keeps the styles in drawing order with the casing', () => {
    expect(DEPTH_MARK_STYLES.map((s) => [s.verdict, s.color, s.kind, s.dashes])).toEqual([
      ['unknown', '#ef4444', 'stretch', '2 7'],
      ['shallow', '#ff2e9a', 'stretch', null],
      ['hazard', '#b06bff', 'glyph', null],
    ]);
    expect(DEPTH_MARK_CASING).toBe('rgba(4,8,20,0.8)');
  });

  it('draws a dashed stretch with its badge and a single sample as a dot', () => {
    const samples = along('clear', 'unknown', 'unknown', 'clear', 'shallow');
    expect(overlayShapes(depthRuns(samples), samples, linear)).toEqual([
      {
        kind: 'line',
        verdict: 'unknown',
        points: [
          { x: 10, y: -0 },
          { x: 20, y: -0 },
        ],
        color: '#ef4444',
        dashes: '2 7',
        casingWidth: 10,
        width: 6.5,
      },
      {
        kind: 'dot',
        verdict: 'shallow',
        at: { x: 40, y: -0 },
        color: '#ff2e9a',
        casingWidth: 15,
        width: 10.5,
      },
      {
        kind: 'badge',
        verdict: 'unknown',
        at: { x: 10, y: -0 },
        radius: 9,
        casingWidth: 2,
        color: '#ef4444',
        markColor: '#0a0f1d',
        markWidth: 2.2,
        explanation: DEPTH_EXPLANATIONS.unknown,
      },
    ]);
  });

  it('marks every hazard sample with a diamond and badges the middle one, over the stretches', () => {
    const samples = along('hazard', 'hazard', 'hazard', 'shallow', 'shallow', 'unknown');
    const shapes = overlayShapes(depthRuns(samples), samples, linear);
    expect(shapes.map((s) => [s.kind, s.verdict])).toEqual([
      ['dot', 'unknown'],
      ['line', 'shallow'],
      ['diamond', 'hazard'],
      ['diamond', 'hazard'],
      ['diamond', 'hazard'],
      ['badge', 'unknown'],
      ['badge', 'hazard'],
    ]);
    const diamonds = shapes.filter((s) => s.kind === 'diamond');
    expect(diamonds.map((d) => [d.at.x, d.halfDiagonal, d.casingWidth, d.width])).toEqual([
      [0, 8.5, 4.5, 2.5],
      [10, 8.5, 4.5, 2.5],
      [20, 8.5, 4.5, 2.5],
    ]);
    const hazardBadge = shapes.find((s) => s.kind === 'badge' && s.verdict === 'hazard');
    expect(hazardBadge).toMatchObject({
      at: { x: 10 },
      color: '#b06bff',
      explanation: DEPTH_EXPLANATIONS.hazard,
    });
  });

  it('puts a badge at floor((start + end) / 2) and skips samples without a position', () => {
    const samples = along('unknown', 'unknown', 'unknown', 'unknown');
    expect(overlayShapes(depthRuns(samples), samples, linear).at(-1)).toMatchObject({
      kind: 'badge',
      at: { x: 10 },
    });
    const holey = [
      { lat: 0, lon: 0, verdict: 'shallow' },
      { lat: NaN, lon: 1, verdict: 'shallow' },
    ];
    expect(overlayShapes(depthRuns(holey), holey, linear)).toMatchObject([
      { kind: 'line', points: [{ x: 0 }] },
    ]);
  });

  it('has the exact explanations', () => {
    expect(DEPTH_EXPLANATIONS.hazard).toBe(
      'Charted obstruction: the chart records a wreck, rock or other danger here. The path passes it — check this stretch before you use it.',
    );
    expect(DEPTH_EXPLANATIONS.unknown).toBe(
      'No chart data here: this app’s sources say nothing about the depth on this stretch. That is not the same as it being deep enough — nobody looked.',
    );
  });
});
