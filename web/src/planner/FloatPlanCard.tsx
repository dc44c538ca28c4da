// "Float plan" on the Trip Planner: publish the route as the vehicle's float plan and share it
// with friends by name for a chosen time. Every action holds one busy flag; the shares are pruned
// and read again on opening and after every change.
import { useCallback, useEffect, useState } from 'react';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import { DEFAULT_SHARE_MS, listFriends, SHARE_DURATIONS, shareExpiry } from '../friends';
import {
  isShareActive,
  listFloatPlanShares,
  publishFloatPlan,
  pruneFloatPlanShares,
  shareFloatPlan,
  unshareFloatPlan,
  withdrawFloatPlan,
  type FloatPlanShare,
} from './floatPlan';
import type { TripRoute } from './route';

export interface FloatPlanOps {
  publishFloatPlan: (vid: string, route: TripRoute) => Promise<void>;
  withdrawFloatPlan: (vid: string) => Promise<void>;
  shareFloatPlan: (vid: string, uid: string, email: string, expiresAt: number) => Promise<unknown>;
  unshareFloatPlan: (vid: string, uid: string) => Promise<void>;
  listFloatPlanShares: (vid: string) => Promise<FloatPlanShare[]>;
  pruneFloatPlanShares: (vid: string) => Promise<void>;
  listFriends: (vid: string) => Promise<{ uid: string; email: string }[]>;
}

const realOps: FloatPlanOps = {
  publishFloatPlan,
  withdrawFloatPlan,
  shareFloatPlan,
  unshareFloatPlan,
  listFloatPlanShares,
  pruneFloatPlanShares,
  listFriends,
};

/** The durations a float plan is shared for: every share ends on its own. */
export const FLOAT_PLAN_DURATIONS = SHARE_DURATIONS.filter(
  (d): d is { label: string; ms: number } => d.ms !== null,
);
const DEFAULT_CHOICE = FLOAT_PLAN_DURATIONS.findIndex((d) => d.ms === DEFAULT_SHARE_MS);

export const PUBLISHED = 'Float plan published. Anyone you share it with sees this version.';
export const PUBLISH_FAILED = 'Couldn’t publish the float plan.';
export const WITHDRAWN = 'Float plan withdrawn. Nobody can read it now.';
export const WITHDRAW_FAILED = 'Couldn’t withdraw the float plan.';
export const SHARE_FAILED = 'Couldn’t share the float plan.';
export const UNSHARE_FAILED = 'Couldn’t stop sharing the float plan.';
export const NO_ROUTE = 'There’s no route to send yet — add at least two waypoints.';
export const NO_FRIENDS =
  'You haven’t added any friends yet. Friends are added on the Friends page.';
const ABOUT =
  'Publishing sends a copy of the route as it is now. If you change the plan afterwards, the people you shared it with keep seeing the published version until you publish again.';
const FOOT =
  'Nobody sees your float plan until you share it with them by name, and every share ends on its own at the time you chose. ';

const CLOCK_MS = 30_000;

const rowStyle = { display: 'flex', alignItems: 'center', gap: 8, flexWrap: 'wrap' } as const;

export interface FloatPlanCardProps {
  vehicleId: string;
  route: TripRoute;
  ops?: FloatPlanOps;
}

export function FloatPlanCard({ vehicleId, route, ops = realOps }: FloatPlanCardProps) {
  const [shares, setShares] = useState<FloatPlanShare[]>([]);
  const [friends, setFriends] = useState<{ uid: string; email: string }[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [publishedAt, setPublishedAt] = useState<number | null>(null);
  const [choice, setChoice] = useState(DEFAULT_CHOICE);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  // Shares end on their own: the rows follow the clock.
  const [now, setNow] = useState(Date.now);

  const load = useCallback(async () => {
    await ops.pruneFloatPlanShares(vehicleId).catch(() => undefined);
    const [list, people] = await Promise.all([
      ops.listFloatPlanShares(vehicleId).catch(() => null),
      ops.listFriends(vehicleId).catch(() => null),
    ]);
    return { list, people, at: Date.now() };
  }, [ops, vehicleId]);

  const apply = useCallback(({ list, people, at }: Awaited<ReturnType<typeof load>>) => {
    if (list) setShares(list);
    if (people) setFriends(people);
    setNow(at);
    setLoaded(true);
  }, []);

  const reload = async () => apply(await load());

  // A card per vehicle: the page keys it by the vehicle id.
  useEffect(() => {
    let live = true;
    void load().then((read) => {
      if (live) apply(read);
    });
    const clock = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => {
      live = false;
      clearInterval(clock);
    };
  }, [load, apply]);

  const enough = route.waypoints.length >= 2;

  const run = async (action: () => Promise<string>, failure: string) => {
    if (busy) return;
    setBusy(true);
    try {
      setMessage(await action());
    } catch {
      setMessage(failure);
    } finally {
      setBusy(false);
    }
  };

  const publish = () =>
    run(async () => {
      await ops.publishFloatPlan(vehicleId, route);
      setPublishedAt(Date.now());
      return PUBLISHED;
    }, PUBLISH_FAILED);

  const withdraw = () =>
    run(async () => {
      await ops.withdrawFloatPlan(vehicleId);
      setPublishedAt(null);
      return WITHDRAWN;
    }, WITHDRAW_FAILED);

  const share = (friend: { uid: string; email: string }) =>
    run(async () => {
      const ms = FLOAT_PLAN_DURATIONS[choice]?.ms ?? DEFAULT_SHARE_MS;
      const end = shareExpiry(ms, Date.now()) ?? Date.now() + DEFAULT_SHARE_MS;
      await ops.shareFloatPlan(vehicleId, friend.uid, friend.email, end);
      await reload();
      return `${friend.email} can read your float plan until it expires.`;
    }, SHARE_FAILED);

  const unshare = (friend: { uid: string }) =>
    run(async () => {
      await ops.unshareFloatPlan(vehicleId, friend.uid);
      await reload();
      return '';
    }, UNSHARE_FAILED);

  const activeFor = (uid: string) =>
    shares.find((s) => s.friendUid === uid && isShareActive(s, now)) ?? null;
  const anyActive = shares.some((s) => isShareActive(s, now));

  return (
    <section className="card float-plan-card" style={{ maxWidth: 640, marginBottom: 16 }}>
      <h3>Float plan</h3>
      <div style={rowStyle}>
        <button disabled={busy || !enough} onClick={() => void publish()}>
          {publishedAt === null ? 'Publish this route' : 'Publish again'}
        </button>
        {publishedAt !== null && (
          <button disabled={busy} onClick={() => void withdraw()}>
            Withdraw
          </button>
        )}
      </div>
      <p className="muted">
        {ABOUT}
        {publishedAt !== null && ` Last published ${formatDateTimeInZone(publishedAt)}.`}
      </p>
      {!enough && <p className="muted">{NO_ROUTE}</p>}
      <label style={rowStyle}>
        Share for
        <select value={choice} disabled={busy} onChange={(e) => setChoice(Number(e.target.value))}>
          {FLOAT_PLAN_DURATIONS.map((d, i) => (
            <option key={d.label} value={i}>
              {d.label}
            </option>
          ))}
        </select>
      </label>
      {loaded && friends.length === 0 ? (
        <p className="muted">{NO_FRIENDS}</p>
      ) : (
        friends.map((friend) => {
          const active = activeFor(friend.uid);
          return (
            <div key={friend.uid} className="float-plan-friend" style={rowStyle}>
              <span>{friend.email || friend.uid}</span>
              {active ? (
                <>
                  <span className="muted">{`until ${formatDateTimeInZone(active.expiresAt)}`}</span>
                  <button disabled={busy} onClick={() => void unshare(friend)}>
                    Stop sharing
                  </button>
                </>
              ) : (
                <button disabled={busy || !enough} onClick={() => void share(friend)}>
                  Share
                </button>
              )}
            </div>
          );
        })
      )}
      {message && <p role="status">{message}</p>}
      <p className="muted">
        {FOOT}
        {loaded && !anyActive && 'Right now, nobody has it.'}
      </p>
    </section>
  );
}
