import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { DepthCheckLeg, DepthCheckResult } from './depth/checkRouteDepths';
import { initialBearingDeg } from './greatCircle';
import { formatDistance, formatDuration } from './plannerFormat';
import type { DepthVerdict } from './plannerSettings';
import { readPlannerSettings, savePlannerSettings } from './plannerSettingsStore';
import { routeTotals, type RouteWaypoint, type TripRoute } from './route';
import { bearingText, RouteCard } from './RouteCard';

setupProfile();
afterEach(cleanup);

const toRad = (d: number) => (d * Math.PI) / 180;

/** A point 0.05° of arc from P on BEARING (flat enough at the equator for the rounding). */
const towards = (p: { lat: number; lon: number }, bearing: number) => ({
  lat: p.lat + 0.05 * Math.cos(toRad(bearing)),
  lon: p.lon + 0.05 * Math.sin(toRad(bearing)),
});

function fiveWaypoints(placed: number[]): RouteWaypoint[] {
  const bearings = [5.4, 359.4, 90, 180];
  const points = [{ lat: 0, lon: 0 }];
  for (const b of bearings) points.push(towards(points.at(-1) as { lat: number; lon: number }, b));
  return points.map((p, i) => ({
    id: `w${i}`,
    name: i === 0 ? 'Harbour' : '',
    ...p,
    via: placed.includes(i) ? 'placed' : 'routed',
  }));
}

const route = (over: Partial<TripRoute> = {}): TripRoute => ({
  id: 'r',
  name: '',
  waypoints: fiveWaypoints([0, 4]),
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
  ...over,
});

function depthResult(r: TripRoute, verdicts: DepthVerdict[]): DepthCheckResult {
  const legs: DepthCheckLeg[] = verdicts.map((verdict, legIndex) => ({
    legIndex,
    from: r.waypoints[legIndex] as RouteWaypoint,
    to: r.waypoints[legIndex + 1] as RouteWaypoint,
    samples: [legIndex, legIndex + 1],
    verdict,
    hazards: [],
  }));
  return {
    draftM: 1.5,
    keelClearanceM: 0.5,
    requiredDepthM: 2,
    samples: [],
    verdict: 'hazard',
    counts: { clear: 1, shallow: 1, unknown: 1, hazard: 1 },
    shallowestChartedM: 1,
    chartedPointCount: 3,
    noDataPointCount: 1,
    failedPointCount: 0,
    shallowerPointCount: 1,
    requestedStepM: 100,
    sampledStepM: 100,
    maxSampleGapM: 100,
    stepDegradationRatio: 1,
    hazardCheck: {
      coverage: 'complete',
      hazards: [],
      chartedDangerCount: 0,
      unknownDepthCount: 0,
      shoalerThanAreaCount: 0,
      shoalerThanRequiredCount: 0,
      droppedHazardCount: 0,
      unansweredQueryCount: 0,
      corridorM: 50,
      degradedSampleCount: 0,
    },
    legs,
    log: [],
  };
}

const rows = () => within(screen.getByRole('table')).getAllByRole('row').slice(1);
const cells = (row: HTMLElement) =>
  within(row)
    .getAllByRole('cell')
    .map((c) => c.textContent);

describe('RouteCard', () => {
  it('asks for a first waypoint when there is none', () => {
    render(<RouteCard route={route({ waypoints: [] })} onChange={() => {}} />);
    const text = screen.getByText(/^No waypoints yet/);
    expect(text.textContent).toBe(
      'No waypoints yet. Turn on Edit route above and tap the map to drop the first one.',
    );
    expect(within(text).getByText('Edit route').tagName).toBe('B');
    expect(screen.queryByRole('table')).toBeNull();
  });

  it.each([
    [{}, 'No passage time — set a planned speed', false],
    [{ plannedSpeedKts: 6.5 }, 'running', false],
    [{ plannedSpeedKts: 6.5, departAt: Date.UTC(2026, 5, 1, 8) }, 'running', true],
  ])('tells the passage time of %j', (over, time, arrives) => {
    const r = route(over);
    render(<RouteCard route={r} onChange={() => {}} />);
    const totals = routeTotals(r);
    expect(screen.getByRole('heading', { name: 'Route' })).toBeInTheDocument();
    expect(
      screen.getAllByText(formatDistance(totals.distanceM, 'nautical')).length,
    ).toBeGreaterThan(0);
    const line = screen.getByText((_, el) => el?.classList.contains('route-card-time') === true);
    expect(line.textContent).toContain(
      totals.durationSec === null ? time : `${formatDuration(totals.durationSec)} running`,
    );
    expect(line.textContent?.includes('arrive ')).toBe(arrives);
  });

  it('tells the arrival in the display zone, as the departure', () => {
    setItem('lt_tz', 'Pacific/Auckland');
    const r = route({ plannedSpeedKts: 6.5, departAt: Date.UTC(2026, 5, 1, 8) });
    render(<RouteCard route={r} onChange={() => {}} />);
    const arriveAt = routeTotals(r).arriveAt as number;
    const inZone = new Date(arriveAt).toLocaleString(undefined, {
      timeZone: 'Pacific/Auckland',
      weekday: 'short',
      month: 'short',
      day: 'numeric',
      hour: '2-digit',
      minute: '2-digit',
    });
    const line = screen.getByText((_, el) => el?.classList.contains('route-card-arrive') === true);
    expect(line.textContent).toBe(` · arrive ${inZone}`);
  });

  it('lists the placed waypoints as stops and every waypoint in the table', () => {
    const r = route();
    const { rerender } = render(<RouteCard route={r} onChange={() => {}} />);
    const stops = () => screen.getAllByRole('listitem').map((li) => li.textContent);
    const total = formatDistance(routeTotals(r).distanceM, 'nautical');
    expect(stops()).toEqual([
      '1Harbourdeparture—',
      '2' + '0.0498° N, 0.0542° E' + `destination${total}`,
    ]);
    expect(rows()).toHaveLength(5);

    rerender(
      <RouteCard route={{ ...r, waypoints: fiveWaypoints([0, 2, 4]) }} onChange={() => {}} />,
    );
    expect(stops()[1]).toMatch(/^2.*stop 1/);
    expect(stops()[2]).toMatch(/^3.*destination/);
  });

  it('gives each row its leg, three-digit bearing and running time, and "—" on the first', () => {
    render(<RouteCard route={route({ plannedSpeedKts: 6 })} onChange={() => {}} />);
    const [first, second, third] = rows().map(cells);
    expect(first?.slice(0, 5)).toEqual(['1', '', '—', '—', '—']);
    expect(second?.[3]).toBe('005°');
    expect(third?.[3]).toBe('359°');
    expect(second?.[2]).toMatch(/ nm$/);
    expect(second?.[4]).toMatch(/^\d+m$/);
    expect(screen.queryByRole('columnheader', { name: 'Charted depth' })).toBeNull();
  });

  it.each([
    [5.4, '005°'],
    [359.4, '359°'],
    [359.6, '000°'],
    [0, '000°'],
    [123.5, '124°'],
  ])('bearing %d reads %s', (deg, text) => {
    expect(bearingText(deg)).toBe(text);
  });

  it('builds its bearings from the legs', () => {
    const w = fiveWaypoints([0, 4]);
    expect(initialBearingDeg(w[0] as RouteWaypoint, w[1] as RouteWaypoint)).toBeCloseTo(5.4, 1);
    expect(initialBearingDeg(w[1] as RouteWaypoint, w[2] as RouteWaypoint)).toBeCloseTo(359.4, 1);
  });

  it('shows the charted depth of the leg ending at each row', () => {
    const r = route();
    render(
      <RouteCard
        route={r}
        onChange={() => {}}
        depth={depthResult(r, ['hazard', 'shallow', 'clear', 'unknown'])}
      />,
    );
    const summary = screen.getByText(/^Show all/);
    expect(summary.textContent).toBe(
      'Show all 5 waypoints — positions, bearings and the charted depth on every leg',
    );
    expect(rows().map((row) => cells(row)[5])).toEqual([
      '—',
      'Charted obstruction',
      'Shallower than needed',
      'Charted deeper',
      'Not checked',
    ]);
    expect(screen.getByText('Charted obstruction')).toHaveStyle({ color: '#ff2e9a' });
    const details = summary.closest('details') as HTMLDetailsElement;
    details.open = true;
    fireEvent(details, new Event('toggle'));
    expect(summary.textContent).toMatch(/^Hide all 5 waypoints/);
  });

  it('saves a changed trimmed name on leaving its field, and removes a waypoint', () => {
    const onChange = vi.fn();
    render(<RouteCard route={route()} onChange={onChange} />);
    const field = screen.getByRole('textbox', { name: 'Waypoint 2 name' });
    expect(field).toHaveAttribute('placeholder', '0.0498° N, 0.0047° E');
    fireEvent.blur(screen.getByRole('textbox', { name: 'Waypoint 1 name' }));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: '  Dock  ' } });
    fireEvent.blur(field);
    expect(onChange).toHaveBeenCalledTimes(1);
    expect((onChange.mock.calls[0]?.[0] as TripRoute).waypoints[1]?.name).toBe('Dock');

    onChange.mockClear();
    fireEvent.click(screen.getByRole('button', { name: 'Remove waypoint 3' }));
    expect((onChange.mock.calls[0]?.[0] as TripRoute).waypoints.map((w) => w.id)).toEqual([
      'w0',
      'w1',
      'w3',
      'w4',
    ]);
  });

  it.each([
    ['nautical', 6.5, ' (6.5 kn) — '],
    ['statute', 6.5, ' (7.5 mph) — '],
    ['nautical', null, 'speed — they'],
  ] as const)('feet the card in %s units with speed %s', (unit, speed, part) => {
    savePlannerSettings({ ...readPlannerSettings(), distanceUnit: unit });
    render(<RouteCard route={route({ plannedSpeedKts: speed })} onChange={() => {}} />);
    const foot = screen.getByText(/^Legs are straight lines/);
    expect(foot.textContent).toContain(part);
    expect(foot.textContent).toMatch(
      /^Legs are straight lines between waypoints\. Times are running time at your planned speed.* — they don’t allow for stops, current, or waiting on a tide\.$/,
    );
    if (unit === 'statute') expect(cells(rows()[1] as HTMLElement)[2]).toMatch(/ mi$/);
  });
});
