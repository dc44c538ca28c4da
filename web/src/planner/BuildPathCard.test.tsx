// The "Build a path" card with a host it drives by hand, and with the real router on the page's
// thread (`inPageHost`) over a scripted tile source.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import {
  BUILD_PATH_FOOTER,
  BuildPathCard,
  CANCELLED_TEXT,
  FEW_PLACES_HINT,
  NO_DRAFT_HINT,
  type BuildPathCardProps,
} from './BuildPathCard';
import { DEFAULT_PLANNER_SETTINGS, type PlannerSettings } from './plannerSettings';
import type { RouteWaypoint, TripRoute } from './route';
import { inPageHost, type RoutingHost, type RoutingOutcome } from './routingHost';
import type { AutoRouteProgress } from './routing/autoRoute';
import { legResult, place, planOf } from './routing/testing/legFixtures';

const wp = (id: string, lat: number, via: RouteWaypoint['via'] = 'placed'): RouteWaypoint => ({
  id,
  name: id.toUpperCase(),
  lat,
  lon: -83.4,
  via,
});
const route = (waypoints: RouteWaypoint[], updatedAt = 1): TripRoute => ({
  id: 'r1',
  name: 'Trip',
  waypoints,
  plannedSpeedKts: null,
  departAt: null,
  updatedAt,
});
const settings = (over: Partial<PlannerSettings> = {}): PlannerSettings => ({
  ...DEFAULT_PLANNER_SETTINGS,
  draftM: 1.5,
  ...over,
});

/** A host whose runs end when the test says so; a cancel ends a run unless told it is ignored. */
function handHost({ cancelEnds = true } = {}) {
  const runs: {
    places: RouteWaypoint[];
    progress: (p: AutoRouteProgress) => void;
    finish: (o: RoutingOutcome) => void;
    cancel: ReturnType<typeof vi.fn>;
  }[] = [];
  const host: RoutingHost = {
    run(places, _options, onProgress) {
      let finish!: (o: RoutingOutcome) => void;
      const result = new Promise<RoutingOutcome>((r) => (finish = r));
      const cancel = vi.fn(() => {
        if (cancelEnds) finish({ kind: 'cancelled' });
      });
      runs.push({ places, progress: (p) => onProgress?.(p), finish, cancel });
      return { result, cancel };
    },
  };
  const nth = (i: number) => {
    const run = runs[i];
    if (!run) throw new Error(`no run ${i}`);
    return run;
  };
  return { host, runs, nth };
}

/** The card under a page that keeps the plan, as the Trip Planner does. */
function Page(
  props: Omit<BuildPathCardProps, 'plan' | 'onPlan'> & { onPlan?: BuildPathCardProps['onPlan'] },
) {
  const [plan, setPlan] = useState<BuildPathCardProps['plan']>(null);
  return (
    <BuildPathCard
      {...props}
      plan={plan}
      onPlan={(p) => {
        props.onPlan?.(p);
        setPlan(p);
      }}
    />
  );
}

const autoRoute = () => screen.getByRole('button', { name: /Auto-route|Building…/ });
const usablePlan = () =>
  planOf([legResult({ from: place('a', 'A'), to: place('b', 'B'), segments: [{ m: 1852 }] })]);

describe('BuildPathCard', () => {
  it.each([
    {
      name: 'one placed waypoint',
      r: route([wp('a', 44), wp('t', 44.1, 'routed')]),
      s: settings(),
      hint: FEW_PLACES_HINT,
    },
    { name: 'no route', r: null, s: settings(), hint: FEW_PLACES_HINT },
    {
      name: 'no draft',
      r: route([wp('a', 44), wp('b', 44.1)]),
      s: settings({ draftM: null }),
      hint: NO_DRAFT_HINT,
    },
    {
      name: 'four places',
      r: route([
        wp('a', 44),
        wp('b', 44.1),
        wp('t', 44.15, 'routed'),
        wp('c', 44.2),
        wp('d', 44.3),
      ]),
      s: settings(),
      hint: '3 legs to build, between 4 places.',
    },
  ])('$name: "$hint"', ({ r, s, hint }) => {
    render(<Page route={r} settings={s} onApply={() => {}} host={handHost().host} />);
    expect(screen.getByText(hint)).toBeTruthy();
    expect((autoRoute() as HTMLButtonElement).disabled).toBe(
      hint !== '3 legs to build, between 4 places.',
    );
    expect(screen.getByRole('heading', { name: 'Build a path' })).toBeTruthy();
    expect(screen.getByText(BUILD_PATH_FOOTER)).toBeTruthy();
  });

  it('builds with progress, then offers the plan, and "Use this path" applies it', async () => {
    const { host, runs, nth } = handHost();
    const onPlan = vi.fn();
    const onApply = vi.fn();
    const r = route([wp('a', 44), wp('t', 44.05, 'routed'), wp('b', 44.1), wp('c', 44.2)]);
    render(<Page route={r} settings={settings()} onApply={onApply} onPlan={onPlan} host={host} />);
    fireEvent.click(autoRoute());
    expect(onPlan).toHaveBeenCalledTimes(1); // the shown plan cleared
    expect(runs.map((x) => x.places.map((p) => p.id))).toEqual([['a', 'b', 'c']]);
    expect(autoRoute().textContent).toBe('Building…');
    expect((autoRoute() as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Leg 1 of 2 · 0 chart request(s) so far')).toBeTruthy();
    act(() => nth(0).progress({ leg: 2, legs: 2, requests: 37 }));
    expect(screen.getByText('Leg 2 of 2 · 37 chart request(s) so far')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();

    const plan = usablePlan();
    await act(async () => nth(0).finish({ kind: 'plan', plan }));
    expect(screen.queryByText(/chart request/)).toBeNull();
    expect(autoRoute().textContent).toBe('Auto-route');
    expect(
      screen.getByText('Every part of this path is charted deeper than your boat needs.'),
    ).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Use this path' }));
    expect(onApply).toHaveBeenCalledWith(plan);
    expect(screen.getByText(BUILD_PATH_FOOTER)).toBeTruthy();
  });

  it('stops on "Cancel", and says why a broken build drew nothing', async () => {
    const { host, nth } = handHost();
    const r = route([wp('a', 44), wp('b', 44.1)]);
    render(<Page route={r} settings={settings()} onApply={() => {}} host={host} />);
    fireEvent.click(autoRoute());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(nth(0).cancel).toHaveBeenCalled();
    expect(screen.getByText(CANCELLED_TEXT)).toBeTruthy();
    expect(autoRoute().textContent).toBe('Auto-route');

    fireEvent.click(autoRoute());
    expect(screen.queryByText(CANCELLED_TEXT)).toBeNull();
    await act(async () => nth(1).finish({ kind: 'failed', message: 'out of memory' }));
    expect(
      screen.getByText(
        'Auto-routing stopped unexpectedly (out of memory). Nothing has been drawn.',
      ),
    ).toBeTruthy();
  });

  const r0 = route([wp('a', 44), wp('b', 44.1)]);
  it.each([
    { name: 'the route is saved again', change: { route: route(r0.waypoints, 2) } },
    { name: 'another route', change: { route: { ...r0, id: 'r2' } } },
    { name: 'the draft changes', change: { settings: settings({ draftM: 2 }) } },
    { name: 'the clearance changes', change: { settings: settings({ keelClearanceM: 0.5 }) } },
    { name: 'the card goes', change: 'unmount' as const },
  ])('cancels a running build when $name, and never shows its plan', async ({ change }) => {
    const { host, nth } = handHost({ cancelEnds: false });
    const onPlan = vi.fn();
    const props = { route: r0, settings: settings(), onApply: () => {}, onPlan, host };
    const view = render(<Page {...props} />);
    fireEvent.click(autoRoute());
    onPlan.mockClear();
    if (change === 'unmount') view.unmount();
    else view.rerender(<Page {...props} {...change} />);
    expect(nth(0).cancel).toHaveBeenCalled();
    await act(async () => nth(0).finish({ kind: 'plan', plan: usablePlan() }));
    expect(onPlan.mock.calls.filter(([p]) => p !== null)).toEqual([]);
    if (change !== 'unmount') {
      expect(screen.queryByText(/Every part of this path/)).toBeNull();
      expect(screen.queryByText(CANCELLED_TEXT)).toBeNull();
    }
  });

  it('shows only the newest build when an older one answers late', async () => {
    const { host, nth } = handHost({ cancelEnds: false });
    const onPlan = vi.fn();
    const r = route([wp('a', 44), wp('b', 44.1)]);
    render(<Page route={r} settings={settings()} onApply={() => {}} onPlan={onPlan} host={host} />);
    fireEvent.click(autoRoute());
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(autoRoute());
    const late = usablePlan();
    const fresh = usablePlan();
    // The first run's own outcome arrives after a second build began.
    await act(async () => nth(0).finish({ kind: 'plan', plan: late }));
    expect(onPlan.mock.calls.filter(([p]) => p !== null)).toEqual([]);
    expect(screen.getByText(/Leg 1 of 1/)).toBeTruthy();
    await act(async () => nth(1).finish({ kind: 'plan', plan: fresh }));
    expect(onPlan.mock.calls.filter(([p]) => p !== null)).toEqual([[fresh]]);
  });

  it('reports a leg too long to route, built by the real router on the page', async () => {
    const asked: string[] = [];
    const host = inPageHost(() => ({
      base: 'http://127.0.0.1:1',
      encBase: 'http://127.0.0.1:2',
      fetchText: async (url) => (asked.push(url), { status: 404, text: '' }),
      fetchBytes: async (url) => (asked.push(url), { status: 404, bytes: new Uint8Array() }),
    }));
    const r = route([wp('a', 44), wp('b', 46)]);
    render(
      <Page
        route={r}
        settings={settings({ allowUnsurveyed: false })}
        onApply={() => {}}
        host={host}
      />,
    );
    fireEvent.click(autoRoute());
    expect(
      await screen.findByText(
        'These two waypoints are too far apart to auto-route between, so no chart was fetched and no path was worked out — try two waypoints closer together.',
      ),
    ).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Use this path' })).toBeNull();
    expect(asked).toEqual([]);
  });
});
