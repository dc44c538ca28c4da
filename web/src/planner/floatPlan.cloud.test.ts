// Float plans with the real SDK under the document rules: three accounts take turns on this
// computer (A a member of the vehicle, B a friend with a confirmed address, C a stranger).
import { describe, expect, it } from 'vitest';
import { shareExpiry } from '../friends';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInAs } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import {
  getFloatPlan,
  listFloatPlanShares,
  PLAN_SIZE,
  pruneFloatPlanShares,
  publishFloatPlan,
  shareFloatPlan,
  unshareFloatPlan,
  withdrawFloatPlan,
} from './floatPlan';
import type { RouteWaypoint, TripRoute } from './route';
import { loadSharedFloatPlans } from './SharedFloatPlansCard';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const HOUR = 3_600_000;
type User = testbed.TestUser;

// Each case its own vehicle: the SDK's cache outlives the emulators' reset between cases.
let cases = 0;
let VID = '';
const planDoc = () => `vehicles/${VID}/floatPlan/current`;
const shareDoc = (uid: string) => `vehicles/${VID}/floatPlanShares/${uid}`;

async function world(): Promise<{ a: User; b: User; c: User }> {
  VID = `v_float${String(++cases).padStart(4, '0')}`;
  const [a, b, c] = await Promise.all([
    testbed.createUser({ verified: true }),
    testbed.createUser({ verified: true }),
    testbed.createUser({ verified: true }),
  ]);
  await testbed.seedDoc(`vehicles/${VID}`, {
    lt_vessel_name: 'Dev Boat',
    owner: a.uid,
    allowedUsers: [a.uid],
  });
  await testbed.seedDoc(`vehicles/${VID}/friends/${b.uid}`, { uid: b.uid, email: b.email });
  await testbed.seedDoc(`friendInvites/fi_${VID}`, {
    vehicleId: VID,
    vehicleName: 'Dev Boat',
    invitedBy: a.uid,
    friendEmail: b.email,
    status: 'accepted',
    expiresAt: Date.now() + HOUR,
    acceptedBy: b.uid,
    acceptedAt: Date.now(),
  });
  return { a, b, c };
}

const wp = (id: string, lat: number, name = ''): RouteWaypoint => ({
  id,
  name,
  lat,
  lon: -83.5,
  via: 'routed',
});

function route(n: number, over: Partial<TripRoute> = {}): TripRoute {
  return {
    id: 'r1',
    name: 'Bay run',
    waypoints: Array.from({ length: n }, (_, i) => wp(`w${i}`, 44 + i / 1000, i ? '' : 'Dock')),
    plannedSpeedKts: 6,
    departAt: 1_800_000_000_000,
    updatedAt: 5,
    ...over,
  };
}

describe('publishing', () => {
  it('stores exactly the plan fields, non-finite speed and departure as null', async () => {
    const { a } = await world();
    await signInAs(a);
    const before = Date.now();
    await publishFloatPlan(VID, route(2, { plannedSpeedKts: NaN, departAt: Infinity }));
    const stored = await testbed.readDoc(planDoc());
    expect(stored).toEqual({
      id: 'r1',
      name: 'Bay run',
      waypoints: [
        { id: 'w0', name: 'Dock', lat: 44, lon: -83.5 },
        { id: 'w1', name: '', lat: 44.001, lon: -83.5 },
      ],
      plannedSpeedKts: null,
      departAt: null,
      updatedAt: expect.any(Number),
    });
    expect(stored?.updatedAt).toBeGreaterThanOrEqual(before);
  });

  it('refuses 501 waypoints with nothing stored; withdrawing deletes', async () => {
    const { a } = await world();
    await signInAs(a);
    await expect(publishFloatPlan(VID, route(501))).rejects.toThrow(PLAN_SIZE);
    expect(await testbed.readDoc(planDoc())).toBeNull();
    await publishFloatPlan(VID, route(500));
    expect(await testbed.readDoc(planDoc())).not.toBeNull();
    await withdrawFloatPlan(VID);
    expect(await testbed.readDoc(planDoc())).toBeNull();
  });

  it('a stranger’s publish and withdraw are refused, not reported as done', async () => {
    const { a, c } = await world();
    await signInAs(a);
    await publishFloatPlan(VID, route(2));
    await signInAs(c);
    await expect(publishFloatPlan(VID, route(3))).rejects.toThrow();
    await expect(withdrawFloatPlan(VID)).rejects.toThrow();
    expect((await testbed.readDoc(planDoc()))?.waypoints).toHaveLength(2);
  });
});

describe('shares', () => {
  it('hold the four fields; 30 minutes becomes 1 hour, no duration 24 hours', async () => {
    const { a, b } = await world();
    await signInAs(a);
    const t0 = Date.now();
    await shareFloatPlan(VID, b.uid, b.email, Number(shareExpiry(30 * 60_000)) + 0.75);
    const stored = await testbed.readDoc(shareDoc(b.uid));
    expect(Object.keys(stored ?? {}).sort()).toEqual([
      'createdBy',
      'email',
      'expiresAt',
      'startedAt',
    ]);
    expect(stored).toMatchObject({ createdBy: a.uid, email: b.email });
    const expiresAt = Number(stored?.expiresAt);
    expect(Number.isInteger(expiresAt)).toBe(true);
    expect(expiresAt - Number(stored?.startedAt)).toBeGreaterThanOrEqual(HOUR - 1000);
    expect(expiresAt - t0).toBeLessThan(HOUR + 5000);
    await shareFloatPlan(VID, b.uid, b.email, Number(shareExpiry(undefined)));
    const day = Number((await testbed.readDoc(shareDoc(b.uid)))?.expiresAt) - t0;
    expect(Math.abs(day - 24 * HOUR)).toBeLessThan(5000);
    await expect(shareFloatPlan(VID, b.uid, b.email, Date.now() - 1)).rejects.toThrow();
  });

  it('list newest first with unreadable numbers as 0; pruning deletes only inactive ones', async () => {
    const { a, b } = await world();
    const now = Date.now();
    const seed = (id: string, data: Record<string, unknown>) =>
      testbed.seedDoc(shareDoc(id), { createdBy: a.uid, email: `${id}@x.test`, ...data });
    await seed('old', { startedAt: now - 3 * HOUR, expiresAt: now - HOUR });
    await seed('odd', { startedAt: 'yesterday', expiresAt: 'never' });
    await seed(b.uid, { startedAt: now - HOUR, expiresAt: now + HOUR });
    await signInAs(a);
    const listed = await listFloatPlanShares(VID);
    expect(listed.map((s) => [s.friendUid, s.startedAt, s.expiresAt])).toEqual([
      [b.uid, now - HOUR, now + HOUR],
      ['old', now - 3 * HOUR, now - HOUR],
      ['odd', 0, 0],
    ]);
    await pruneFloatPlanShares(VID);
    expect((await listFloatPlanShares(VID)).map((s) => s.friendUid)).toEqual([b.uid]);
  });

  it('B reads the plan while their share is active, and not after it is removed; C never', async () => {
    const { a, b, c } = await world();
    await signInAs(a);
    await publishFloatPlan(VID, route(3));
    await signInAs(c);
    expect(await getFloatPlan(VID)).toBeNull();
    await signInAs(b);
    expect(await getFloatPlan(VID)).toBeNull();

    await signInAs(a);
    await shareFloatPlan(VID, b.uid, b.email, Date.now() + HOUR);
    await signInAs(b);
    const plan = await getFloatPlan(VID);
    expect(plan?.name).toBe('Bay run');
    expect(plan?.waypoints.map((w) => [w.id, w.name, w.lat])).toEqual([
      ['w0', 'Dock', 44],
      ['w1', '', 44.001],
      ['w2', '', 44.002],
    ]);
    const shared = await loadSharedFloatPlans();
    expect(shared.map((s) => [s.vehicleId, s.vehicleName, s.plan.id])).toEqual([
      [VID, 'Dev Boat', 'r1'],
    ]);
    expect(shared[0]?.expiresAt).toBeGreaterThan(Date.now());
    await signInAs(c);
    expect(await getFloatPlan(VID)).toBeNull();

    await signInAs(a);
    await unshareFloatPlan(VID, b.uid);
    await signInAs(b);
    expect(await getFloatPlan(VID)).toBeNull();
    expect(await loadSharedFloatPlans()).toEqual([]);
  });
});
