// @vitest-environment node
// The card's reports as texts of hand-built plans, in nautical miles.
import { describe, expect, it } from 'vitest';
import { blockText, buildPathReport, type ReportSettings } from './buildPathReport';
import type { LegRouteResult } from './routing/legResult';
import { legResult, place, planOf, type LegSpec } from './routing/testing/legFixtures';

const NM = 1852;
const strict: ReportSettings = { distanceUnit: 'nautical', allowUnsurveyed: false };
const chartless: ReportSettings = { distanceUnit: 'nautical', allowUnsurveyed: true };

const texts = (results: LegRouteResult[], settings = strict) =>
  buildPathReport(planOf(results), settings).sections.flatMap((s) => s.blocks.map(blockText));

const chain = (...specs: LegSpec[]) =>
  specs.map((s, i) =>
    legResult({ from: place(`p${i}`, `P${i}`), to: place(`p${i + 1}`, `P${i + 1}`), ...s }),
  );

const NOTHING_DRAWN =
  'Nothing has been drawn. A path is only ever built from water the chart records as deep enough — never across land, a charted shoal or a charted obstruction';
const PLACE_YOURSELF = 'You can still place waypoints yourself and check the depths along them.';

describe('leg reports', () => {
  const cases: { name: string; leg: LegRouteResult; settings?: ReportSettings; want: string[] }[] =
    [
      {
        name: 'a 200 km leg, capped and not built',
        leg: legResult({
          outcome: 'not-built',
          segments: [{ m: 200_000, cls: 'unknown' }],
          log: ['CAPPED: the direct distance is 200.0 km, past the limit.'],
        }),
        want: [
          'These two waypoints are too far apart to auto-route between, so no chart was fetched and no path was worked out — try two waypoints closer together.',
          `${NOTHING_DRAWN}, or water with no chart data.`,
          PLACE_YOURSELF,
        ],
      },
      {
        name: 'not built, uncapped',
        leg: legResult({ outcome: 'not-built' }),
        settings: chartless,
        want: [
          'No path was worked out for these two waypoints, and nothing along the line between them has been examined.',
          `${NOTHING_DRAWN}.`,
          PLACE_YOURSELF,
        ],
      },
      {
        name: 'a capped search',
        leg: legResult({
          outcome: 'no-path',
          segments: [],
          log: ['box: …', 'CAPPED: the search hit its limit'],
        }),
        want: [
          'The search reached its limit before it found a way through, so it stopped looking. That isn’t the same as there being no route — try two waypoints closer together.',
          `${NOTHING_DRAWN}, or water with no chart data.`,
          PLACE_YOURSELF,
        ],
      },
      {
        name: 'no path, chartless water off',
        leg: legResult({ outcome: 'no-path', segments: [] }),
        want: [
          'No route was found that stays in charted water deep enough for your boat the whole way.',
          'If the way through simply has no chart data (rather than being charted too shallow), allowing it above may find a route.',
          `${NOTHING_DRAWN}, or water with no chart data.`,
          PLACE_YOURSELF,
        ],
      },
      {
        name: 'no path, chartless water on',
        leg: legResult({ outcome: 'no-path', segments: [] }),
        settings: chartless,
        want: [
          'No route was found that stays in charted water deep enough for your boat the whole way.',
          `${NOTHING_DRAWN}. Chartless water is allowed on this search, so the blocker here is one of those.`,
          PLACE_YOURSELF,
        ],
      },
      {
        name: 'a start named Dock on land',
        leg: legResult({
          from: place('s', ' Dock '),
          outcome: 'no-path',
          segments: [],
          log: ['NO-WATER: the start waypoint sits on charted land with no water …'],
        }),
        want: [
          '“Dock” sits on charted land or in water your boat can’t use, with no water deep enough for your boat anywhere near it. No path was computed.',
          'Nothing has been drawn. A short way ashore is bridged automatically — a dock or a marina usually sits on charted land — but this waypoint is too far from anything routable. Drag it onto open water, or pick a spot just off the dock, and auto-route again.',
        ],
      },
      ...(['start', 'goal'] as const).map((end) => ({
        name: `an unnamed ${end} on land`,
        leg: legResult({
          from: place('s', ''),
          to: place('g', ''),
          outcome: 'no-path' as const,
          segments: [],
          log: [`NO-WATER: the ${end} waypoint sits on …`],
        }),
        want: [
          `The ${end === 'start' ? 'start' : 'destination'} waypoint sits on charted land or in water your boat can’t use, with no water deep enough for your boat anywhere near it. No path was computed.`,
          'Nothing has been drawn. A short way ashore is bridged automatically — a dock or a marina usually sits on charted land — but this waypoint is too far from anything routable. Drag it onto open water, or pick a spot just off the dock, and auto-route again.',
        ],
      })),
      ...[strict, chartless].map((settings) => ({
        name: `1,852 m over land, chartless water ${settings.allowUnsurveyed ? 'on' : 'off'}`,
        leg: legResult({ segments: [{ m: 5000 }, { m: 1852, cls: 'land' as const }, { m: 5000 }] }),
        settings,
        want: [
          'A path was found, and 1.0 nm of it runs over land. That is not a stretch to check — it is not a course, so it is not offered.',
          'The shore approaches at each end are not counted here — getting off a dock crosses land by definition, and those stretches are drawn and marked as usual. This is land in the part the router chose.',
          'It usually means the water between these two places is not connected at the scale the chart was read at — a spit, a causeway or a lock in the way. Try a stop on the other side of it, or move an end into open water.' +
            (settings.allowUnsurveyed
              ? ''
              : ' Allowing chartless water in Trip Settings may also open a way round.'),
        ],
      })),
    ];
  it.each(cases)('$name', ({ leg, settings, want }) => {
    const report = buildPathReport(planOf([leg]), settings ?? strict);
    expect(report.usable).toBe(false);
    expect(report.sections.map((s) => s.kind)).toEqual(['leg']);
    expect(texts([leg], settings)).toEqual(want);
  });
});

describe('several-legs reports', () => {
  it('names the one failed leg, then gives its own report', () => {
    const results = chain({}, { outcome: 'no-path', segments: [] });
    const report = buildPathReport(planOf(results), strict);
    expect(report.sections.map((s) => s.kind)).toEqual(['legs', 'leg']);
    expect(texts(results)).toEqual([
      '1 of 2 legs are not usable, so there is no route to show.',
      'A route is only as good as its worst leg, so nothing is drawn until every one of them has a path — a straight line stitched through the stretch that failed would look exactly like a route somebody planned.',
      'P1 → P2 — no path through charted, deep-enough water',
      'Move the stop at one end of that leg into open water, or drop it. Allowing chartless water in Trip Settings may also open a way through, and would mark it.',
      'No route was found that stays in charted water deep enough for your boat the whole way.',
      'If the way through simply has no chart data (rather than being charted too shallow), allowing it above may find a route.',
      `${NOTHING_DRAWN}, or water with no chart data.`,
      PLACE_YOURSELF,
    ]);
  });

  it('lists every failed leg, by position when unnamed, and no single leg report', () => {
    const results = chain(
      {
        from: place('p0', ' ', 44.12345, -83.98765),
        segments: [{ m: 900 }, { m: 3704, cls: 'land' }, { m: 900 }],
      },
      { outcome: 'not-built' },
    );
    const plan = planOf(results);
    const report = buildPathReport(plan, chartless);
    expect(report.sections.map((s) => s.kind)).toEqual(['legs']);
    expect(report.sections[0]?.blocks.map(blockText)).toEqual([
      'No usable path could be built.',
      expect.stringMatching(/^A route is only as good/),
      '44.123, -83.988 → P1 — the only path found crosses 2.0 nm of land\nP1 → P2 — no path through charted, deep-enough water',
      'Move the stop at one end of that leg into open water, or drop it.',
    ]);
  });
});

describe('success reports', () => {
  const summary = (r: LegRouteResult[]) => texts(r).at(-1);
  const cases: {
    name: string;
    legs: LegRouteResult[];
    settings?: ReportSettings;
    has: string[];
    lacks?: RegExp[];
  }[] = [
    {
      name: 'all clear, one graph leg',
      legs: chain({ segments: [{ m: NM }, { m: NM }], directM: 2 * NM }),
      has: [
        'Every part of this path is charted deeper than your boat needs.',
        '2.0 nm charted deep enough',
        '2.0 nm in 3 waypoints, against 2.0 nm in a straight line. Computed from the prepared routing graph, which follows the charted channels rather than a grid.',
      ],
      lacks: [/shore approach/, /Part of the chart/],
    },
    {
      name: 'hazard before shallow before unknown',
      legs: chain({
        segments: [
          { m: NM, cls: 'unknown' },
          { m: NM, cls: 'shallow' },
          { m: NM, cls: 'hazard' },
          { m: NM },
        ],
      }),
      has: [
        'Part of this path runs across a charted obstruction or land. Check it before using it.',
        '1.0 nm across a charted obstruction or land\n1.0 nm shallower than you need\n1.0 nm with no chart data available to this app\n1.0 nm charted deep enough',
      ],
    },
    {
      name: 'shallow before unknown',
      legs: chain({
        segments: [
          { m: NM, cls: 'unknown' },
          { m: NM, cls: 'shallow' },
        ],
      }),
      has: [
        'Part of this path is not charted deep enough for your boat. Check it before using it.',
      ],
    },
    {
      name: 'unknown on a complete chart',
      legs: chain({ segments: [{ m: NM, cls: 'unknown' }, { m: NM }] }),
      has: [
        'Part of this path crosses water this app has no chart data for. It may be well charted elsewhere — nothing is known about the depth HERE, and that is not the same as it being deep enough.',
      ],
    },
    {
      name: 'an incomplete chart with nothing clear',
      legs: chain({ segments: [{ m: NM, cls: 'unknown' }], coverage: 'incomplete' }),
      has: [
        'No stretch of this path is reported as charted deep enough for your boat. Nothing is known about the depth there — that is not the same as it being deep enough.',
        '1.0 nm not known — part of the chart behind this path went unread',
        'Part of the chart could not be fetched, so nothing here can be called charted-deep-enough — the stretches that would have been are reported as not known instead.',
      ],
    },
    {
      name: 'an incomplete leg beside a clear one',
      legs: chain(
        { segments: [{ m: NM }] },
        { segments: [{ m: NM, cls: 'unknown' }], coverage: 'incomplete' },
      ),
      has: [
        'Part of this path crosses water this app has no chart data for. It may be well charted elsewhere — nothing is known about the depth HERE, and that is not the same as it being deep enough.',
        'Part of the chart could not be fetched, so the stretches it covers that would have been charted-deep-enough are reported as not known instead.',
      ],
      lacks: [/No stretch of this path/, /nothing here can be called/],
    },
    {
      name: 'survey water, with its words in bold',
      legs: chain({ segments: [{ m: NM, cls: 'survey', verdict: 'unknown' }, { m: NM }] }),
      has: [
        '1.0 nm of this path crosses water no chart in this app covers — beyond the US border — where a NOAA survey of the lake bed records more depth than your boat needs. That is survey data, not a nautical chart, so it is still counted as not known above. It is why the path can cross rather than go round.',
      ],
    },
    {
      name: 'one stop off the network, 600 m of it on land',
      legs: chain(
        { segments: [{ m: NM }, { m: 400, cls: 'land' }], gaps: { goal: 400 } },
        { segments: [{ m: 200, cls: 'land' }, { m: NM }], gaps: { start: 200 } },
      ),
      has: [
        'One of the stops along the way is also off the routing network, as a dock or a marina is. The approach into and back out of it — 0.32 nm in all — was not routed either. It is drawn and marked for what it crosses, the same as the two ends, and those metres are counted in the totals above.',
        '⚠️ 0.32 nm of the approach at that stop is over land. Move the stop to the water you would actually come alongside in.',
      ],
    },
    {
      name: 'two stops off the network, 500 m of land at them',
      legs: chain(
        { segments: [{ m: NM }, { m: 250, cls: 'land' }], gaps: { goal: 250 } },
        { segments: [{ m: NM }, { m: 250, cls: 'land' }], gaps: { goal: 250 } },
        { segments: [{ m: NM }] },
      ),
      has: [
        '2 of the stops along the way are also off the routing network, as a dock or a marina is. The approach into and back out of each — 0.27 nm in all — was not routed either. It is drawn and marked for what it crosses, the same as the two ends, and those metres are counted in the totals above.',
      ],
      lacks: [/⚠️/],
    },
    {
      name: 'two ends in clean approaches',
      legs: chain({
        segments: [{ m: 100 }, { m: NM }, { m: 3704 }],
        gaps: { start: 100, goal: 3704 },
      }),
      has: [
        'The first 0.05 nm and the last 2.0 nm of this path are a shore approach. It is charted deep enough for your boat: the waypoint is simply not on the routing network, rather than anything being in the way. That stretch was not routed — getting to the waypoint is yours to judge.',
      ],
    },
    {
      name: 'a start approach over 600 m of land',
      legs: chain({ segments: [{ m: 600, cls: 'land' }, { m: NM }], gaps: { start: 600 } }),
      has: [
        'The first 0.32 nm of this path is a shore approach. The waypoint sits on charted land or in water shallower than your boat needs, as docks and marinas do. That stretch was not routed — it is drawn and marked for what it crosses, and getting to the waypoint itself is yours to judge.',
        '⚠️ 0.32 nm of that approach is over land — far more than getting off a dock. The waypoint is a long way from any water this boat can use, and the line drawn to it is not a course. Move it to the water you would actually approach from, or treat that stretch as something you arrange yourself.',
      ],
    },
    {
      name: 'a goal approach not examined, 500 m of land elsewhere',
      legs: chain({
        segments: [{ m: 500, cls: 'land' }, { m: NM }, { m: 200, cls: 'unknown' }],
        gaps: { start: 500, goal: 200 },
      }),
      has: [
        'The first 0.27 nm and the last 0.11 nm of this path are a shore approach. It could not be examined against the chart, so nothing is known about what it crosses. That stretch was not routed — getting to the waypoint is yours to judge.',
      ],
      lacks: [/⚠️/],
    },
    {
      name: 'a 1.16 detour without chartless water',
      legs: chain({ segments: [{ m: 1160 }], directM: 1000 }),
      has: [
        'This path stays in charted water, which can mean going around water this app has no chart data for rather than straight across it — NOAA’s charts stop at the Canadian border on the Great Lakes, for instance. Allowing chartless water above would let it take the shorter way and mark that stretch.',
      ],
    },
  ];
  it.each(cases)('$name', ({ legs, settings, has, lacks = [] }) => {
    const report = buildPathReport(planOf(legs), settings ?? strict);
    expect(report.usable).toBe(true);
    const got = texts(legs, settings);
    for (const line of has) expect(got).toContain(line);
    for (const re of lacks) expect(got.filter((t) => re.test(t))).toEqual([]);
  });

  it.each([
    {
      name: 'a detour of 1.15 exactly',
      legs: chain({ segments: [{ m: 1150 }], directM: 1000 }),
      settings: strict,
    },
    {
      name: 'a 1.5 detour with chartless water',
      legs: chain({ segments: [{ m: 1500 }], directM: 1000 }),
      settings: chartless,
    },
  ])('no detour note for $name', ({ legs, settings }) => {
    expect(texts(legs, settings).filter((t) => t.startsWith('This path stays'))).toEqual([]);
  });

  it('bolds the survey words only', () => {
    const report = buildPathReport(
      planOf(chain({ segments: [{ m: NM, cls: 'survey', verdict: 'unknown' }] })),
      strict,
    );
    const bold = report.sections[0]?.blocks.flatMap((b) =>
      b.kind === 'text' ? b.spans.filter((s) => typeof s !== 'string') : [],
    );
    expect(bold).toEqual([{ bold: 'not a nautical chart' }]);
  });

  it.each([
    {
      name: 'a grid leg alone',
      legs: chain({ segments: [{ m: NM }], routedBy: 'raster', cellM: 59.6 }),
      want: '1.0 nm in 2 waypoints, against 1.0 nm in a straight line. Built on a grid of about 60 m — anything narrower than that isn’t in it.',
    },
    {
      name: 'graph and grid legs',
      legs: chain(
        { segments: [{ m: 12 * NM }], routedBy: 'graph' },
        { segments: [{ m: 3 * NM }], routedBy: 'raster', cellM: 60 },
      ),
      want: '15.0 nm in 3 waypoints, against 15.0 nm in a straight line. Built as 2 legs, one between each pair of places you chose. Some legs were computed from the prepared routing graph and others from the chart grid, depending on where the graph covers.',
    },
  ])('summary of $name', ({ legs, want }) => {
    expect(summary(legs)).toBe(want);
  });
});
