// Auto-routing across stops through the real loaders, at the cloud's tile routes and the chart
// services' stand-in, on the bay and its lake that no water joins to it.
import { describe, expect, it } from 'vitest';
import { BAY_ROUTING } from 'testbed/charts/world';
import { blockText, buildPathReport } from '../buildPathReport';
import type { RouteWaypoint } from '../route';
import { loadWorld, must, setupChartStandIns, testbed } from '../testing/chartStandIns';
import { autoRoute, type AutoRouteOptions, type AutoRouteProgress } from './autoRoute';
import { CLEARANCE_M, DRAFT_M } from './testing/worlds';

setupChartStandIns();

const wp = (id: string, lon: number, lat: number, name = id): RouteWaypoint => ({
  id,
  name,
  lon,
  lat,
  via: 'placed',
});
const options: AutoRouteOptions = {
  draftM: DRAFT_M,
  keelClearanceM: CLEARANCE_M,
  allowUnsurveyed: false,
  routingModel: 'auto',
};

// Bay water east of the breakwall, clear of the shoal, and the middle of the lake.
const A = wp('A', -83.44, 43.985, 'Outer Mark');
const B = wp('B', -83.34, 43.975, 'East Buoy');
const C = wp('C', -83.39, 44.035, 'Anchorage');
const [lw, ls, le, ln] = [
  BAY_ROUTING.lake[0]![0],
  BAY_ROUTING.lake[0]![1],
  BAY_ROUTING.lake[2]![0],
  BAY_ROUTING.lake[2]![1],
];
const LAKE = wp('L', (lw + le) / 2, (ls + ln) / 2, 'Lake');

describe('autoRoute on the bay', () => {
  it('gives nothing for one place and asks for nothing', async () => {
    await loadWorld('bay');
    expect(await autoRoute([A], options)).toBeNull();
    expect(await autoRoute([], options)).toBeNull();
    expect((await testbed.requests()).filter((r) => r.path.startsWith('/tiles/'))).toEqual([]);
  });

  it('joins two routed legs, marking the placed ends, with progress leg by leg', async () => {
    await loadWorld('bay');
    const progress: AutoRouteProgress[] = [];
    const plan = must(
      await autoRoute(
        [A, B, C],
        { ...options, keelClearanceM: null },
        {
          onProgress: (p) => progress.push(p),
        },
      ),
    );
    expect(plan.failedLegs).toEqual([]);
    expect(plan.legs.map((l) => [l.from.id, l.to.id, l.result.outcome])).toEqual([
      ['A', 'B', 'routed'],
      ['B', 'C', 'routed'],
    ]);
    // No clearance set counts as 0: the required depth is the draft alone.
    expect(plan.legs.map((l) => l.result.requiredDepthM)).toEqual([DRAFT_M, DRAFT_M]);
    const combined = must(plan.combined);
    const placed = combined.waypoints.filter((w) => w.via === 'placed').map((w) => w.id);
    expect(placed).toEqual(['A', 'B', 'C']);
    expect(combined.waypoints[0]!.id).toBe('A');
    expect(combined.waypoints.at(-1)!.id).toBe('C');
    expect(combined.waypoints.length).toBeGreaterThan(3);
    expect(combined.log.filter((l) => l.startsWith('── leg '))).toEqual([
      `── leg 1 of 2: Outer Mark → East Buoy (${plan.legs[0]!.result.routedBy})`,
      `── leg 2 of 2: East Buoy → Anchorage (${plan.legs[1]!.result.routedBy})`,
    ]);
    // Each leg announced at its start, then every finished request counted upwards.
    const starts = progress.filter((p, i) => i === 0 || p.leg !== progress[i - 1]!.leg);
    expect(starts.map((p) => p.leg)).toEqual([1, 2]);
    expect(progress.every((p) => p.legs === 2)).toBe(true);
    const counts = progress.map((p) => p.requests);
    expect(counts).toEqual([...counts].sort((x, y) => x - y));
    expect(counts.at(-1)).toBeGreaterThan(0);
  });

  it('withholds the whole route when the second leg reaches the lake', async () => {
    await loadWorld('bay');
    const plan = must(await autoRoute([A, B, LAKE], options));
    expect(plan.failedLegs.map((l) => plan.legs.indexOf(l) + 1)).toEqual([2]);
    expect(plan.failedLegs[0]!.refusal).toBe('no-path');
    expect(plan.legs[0]!.refusal).toBeNull();
    expect(plan.combined).toBeNull();
    const report = buildPathReport(plan, { distanceUnit: 'nautical', allowUnsurveyed: false });
    expect(report.usable).toBe(false);
    expect(report.sections.map((s) => s.kind)).toEqual(['legs', 'leg']);
    const lines = report.sections[0]!.blocks.map(blockText);
    expect(lines[0]).toBe('1 of 2 legs are not usable, so there is no route to show.');
    expect(lines).toContain('East Buoy → Lake — no path through charted, deep-enough water');
  });
});
