// The router on awkward worlds through its real loaders at the stand-ins: every result held to
// the world's own polygons (nothing on land or water too shallow, exactly and at 2 m samples)
// and to the shortest water path a visibility graph finds around them.
import { describe, expect, it } from 'vitest';
import { loadMeshWorld, loadWorld, must, setupChartStandIns } from '../testing/chartStandIns';
import { autoRoute } from './autoRoute';
import { planLeg, type PlanLegOptions, type RoutingModel } from './planLeg';
import {
  apexWorld,
  cornerCoastWorld,
  harbourMazeWorld,
  lengthRatio,
  maskMazeWorld,
  ringedLakeWorld,
  unsafeSegments,
  type AwkwardWorld,
} from './testing/awkwardWorlds';

setupChartStandIns();

const options = (routingModel: RoutingModel, w?: AwkwardWorld): PlanLegOptions => ({
  draftM: 1.5,
  keelClearanceM: 0.5,
  allowUnsurveyed: w?.allowUnsurveyed ?? false,
  routingModel,
});

const load = (w: AwkwardWorld) =>
  w.meshSpacingM ? loadMeshWorld(w.world, w.meshSpacingM) : loadWorld(w.world);

const verdicts = (r: Awaited<ReturnType<typeof planLeg>>) =>
  [...new Set(r.segments.map((s) => `${s.verdict} ${s.cellClass}`))].sort();

describe('the raster road on awkward charts', () => {
  it.each([
    ['mask maze', maskMazeWorld],
    ['harbour maze', harbourMazeWorld],
    ['corner coast', () => cornerCoastWorld()],
  ])(
    '%s: on nothing it forbids, judged by its own water, within 1.05 × the optimum',
    async (_, make) => {
      const w = make();
      await load(w);
      const r = await planLeg(w.A, w.B, options('raster', w));
      expect(r.routedBy).toBe('raster');
      expect(r.outcome).toBe('routed');
      expect(unsafeSegments(r, w.forbidden)).toEqual([]);
      // Water with no charted depth is reported as such; nothing else but clear water.
      const allowed = w.allowUnsurveyed
        ? ['clear passable', 'unknown unknown']
        : ['clear passable'];
      expect(verdicts(r).filter((v) => !allowed.includes(v))).toEqual([]);
      expect(lengthRatio(r, w)).toBeLessThanOrEqual(1.05);
    },
  );

  it('auto-routes the corner coast without calling any of it land', async () => {
    const w = cornerCoastWorld();
    await load(w);
    const plan = must(await autoRoute([w.A, w.B], options('raster', w)));
    expect(plan.failedLegs).toEqual([]);
    const combined = must(plan.combined);
    expect(combined.waypoints.at(-1)!.id).toBe('B');
    expect(plan.legs[0]!.result.distanceByVerdict.hazard).toBe(0);
  });
});

describe('the graph road on awkward charts', () => {
  it.each([['shoal' as const], ['land' as const]])(
    'pulls no chord across a %s apex between its samples',
    async (kind) => {
      const w = apexWorld(kind);
      await load(w);
      const r = await planLeg(w.A, w.B, options('auto'));
      expect(r.routedBy).toBe('graph');
      expect(r.outcome).toBe('routed');
      expect(unsafeSegments(r, w.forbidden)).toEqual([]);
      expect(lengthRatio(r, w)).toBeLessThanOrEqual(1.05);
    },
  );

  it('never reaches a lake across the land around it', async () => {
    const w = ringedLakeWorld();
    await load(w);
    const r = await planLeg(w.A, w.B, options('auto'));
    expect(r.outcome).toBe('no-path');
    expect(r.segments).toEqual([]);
    expect(r.log.some((l) => l.startsWith('NO-WATER: the start waypoint lies in water'))).toBe(
      true,
    );
    const plan = must(await autoRoute([w.B, w.A], options('auto')));
    expect(plan.failedLegs.map((l) => l.refusal)).toEqual(['no-path']);
    expect(plan.combined).toBeNull();
  });

  it('on the raster road too, from a pond narrower than a cell', async () => {
    const w = ringedLakeWorld(0.25);
    await load(w);
    const r = await planLeg(w.A, w.B, options('raster'));
    expect(r.routedBy).toBe('raster');
    expect(r.outcome).toBe('no-path');
    expect(r.log.some((l) => l.startsWith('NO-WATER: the start waypoint sits on'))).toBe(true);
  });
});
