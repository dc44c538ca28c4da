// The float plan card over injected operations: publishing and withdrawing with their texts,
// the durations, the friends and their shares, pruning on opening, and the failure texts.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { FloatPlanShare } from './floatPlan';
import {
  FloatPlanCard,
  NO_FRIENDS,
  NO_ROUTE,
  PUBLISH_FAILED,
  PUBLISHED,
  SHARE_FAILED,
  WITHDRAW_FAILED,
  WITHDRAWN,
  type FloatPlanOps,
} from './FloatPlanCard';
import type { RouteWaypoint, TripRoute } from './route';

setupProfile();

const NOW = Date.UTC(2026, 5, 1, 12);
const HOUR = 3_600_000;
const VID = 'v_mine0001';
const RIGHT_NOW = 'Right now, nobody has it.';

const wp = (id: string, lat: number): RouteWaypoint => ({
  id,
  name: '',
  lat,
  lon: -83,
  via: 'placed',
});
const route = (n: number): TripRoute => ({
  id: 'r1',
  name: 'Bay run',
  waypoints: Array.from({ length: n }, (_, i) => wp(`w${i}`, 44 + i / 100)),
  plannedSpeedKts: 6,
  departAt: null,
  updatedAt: 0,
});

const mate = { uid: 'u_mate', email: 'mate@x.test' };
const other = { uid: 'u_other', email: 'other@x.test' };

/** Operations over an in-memory share collection. */
function fakeOps(initial: FloatPlanShare[] = [], friends = [mate, other]) {
  let shares = [...initial];
  const ops = {
    publishFloatPlan: vi.fn(async () => undefined),
    withdrawFloatPlan: vi.fn(async () => undefined),
    shareFloatPlan: vi.fn(async (_vid: string, uid: string, email: string, expiresAt: number) => {
      shares = [
        { friendUid: uid, email, expiresAt, startedAt: Date.now(), createdBy: 'me' },
        ...shares.filter((s) => s.friendUid !== uid),
      ];
    }),
    unshareFloatPlan: vi.fn(async (_vid: string, uid: string) => {
      shares = shares.filter((s) => s.friendUid !== uid);
    }),
    listFloatPlanShares: vi.fn(async () => [...shares]),
    pruneFloatPlanShares: vi.fn(async () => {
      shares = shares.filter((s) => s.expiresAt > Date.now());
    }),
    listFriends: vi.fn(async () => friends),
  } satisfies FloatPlanOps;
  return { ops, shares: () => shares };
}

const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

async function show(n: number, fake = fakeOps()) {
  render(<FloatPlanCard vehicleId={VID} route={route(n)} ops={fake.ops} />);
  await flush();
  return fake;
}

const click = async (name: string, index = 0) => {
  fireEvent.click(screen.getAllByRole('button', { name })[index] as HTMLElement);
  await flush();
};

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(NOW);
  setItem('lt_tz', 'UTC');
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('FloatPlanCard', () => {
  it('with fewer than two waypoints offers nothing to send', async () => {
    await show(1);
    screen.getByText(NO_ROUTE);
    expect(screen.getByRole('button', { name: 'Publish this route' })).toHaveProperty(
      'disabled',
      true,
    );
    for (const b of screen.getAllByRole('button', { name: 'Share' })) {
      expect(b).toHaveProperty('disabled', true);
    }
  });

  it('publishes, then offers "Publish again" and "Withdraw", with the time', async () => {
    const { ops } = await show(3);
    expect(screen.queryByText(NO_ROUTE)).toBeNull();
    expect(screen.queryByRole('button', { name: 'Withdraw' })).toBeNull();
    await click('Publish this route');
    expect(ops.publishFloatPlan).toHaveBeenCalledWith(VID, route(3));
    screen.getByText(PUBLISHED);
    screen.getByText(/ Last published 6\/1\/2026, 12:00:00 PM\.$/);
    await click('Withdraw');
    expect(ops.withdrawFloatPlan).toHaveBeenCalledWith(VID);
    screen.getByText(WITHDRAWN);
    screen.getByRole('button', { name: 'Publish this route' });
  });

  it('"Share for" lists the nine durations, 24 hours chosen', async () => {
    await show(2);
    const select = screen.getByRole('combobox') as HTMLSelectElement;
    expect([...select.options].map((o) => o.textContent)).toEqual([
      '1 hour',
      '2 hours',
      '6 hours',
      '24 hours',
      '2 days',
      '1 week',
      '1 month',
      '3 months',
      '1 year',
    ]);
    expect(select.selectedOptions[0]?.textContent).toBe('24 hours');
  });

  it('without friends says where they are added', async () => {
    await show(2, fakeOps([], []));
    screen.getByText(NO_FRIENDS);
    screen.getByText(new RegExp(RIGHT_NOW));
  });

  it('shares for the chosen time, shows the row until its end and stops it', async () => {
    const fake = await show(2);
    screen.getByText(new RegExp(RIGHT_NOW));
    fireEvent.change(screen.getByRole('combobox'), { target: { value: '1' } });
    await click('Share', 0);
    expect(fake.ops.shareFloatPlan).toHaveBeenCalledWith(VID, mate.uid, mate.email, NOW + 2 * HOUR);
    screen.getByText('mate@x.test can read your float plan until it expires.');
    screen.getByText('until 6/1/2026, 2:00:00 PM');
    expect(screen.queryByText(new RegExp(RIGHT_NOW))).toBeNull();
    // The other friend is still offered.
    expect(screen.getAllByRole('button', { name: 'Share' })).toHaveLength(1);
    await click('Stop sharing');
    expect(fake.ops.unshareFloatPlan).toHaveBeenCalledWith(VID, mate.uid);
    expect(fake.shares()).toEqual([]);
    screen.getByText(new RegExp(RIGHT_NOW));
  });

  it('deletes a share that expired when it opens', async () => {
    const expired = {
      friendUid: mate.uid,
      email: mate.email,
      startedAt: NOW - 2 * HOUR,
      expiresAt: NOW - 1,
      createdBy: 'me',
    };
    const live = { ...expired, friendUid: other.uid, email: other.email, expiresAt: NOW + HOUR };
    const fake = await show(2, fakeOps([expired, live]));
    expect(fake.ops.pruneFloatPlanShares).toHaveBeenCalledWith(VID);
    expect(fake.shares().map((s) => s.friendUid)).toEqual([other.uid]);
    expect(screen.getAllByRole('button', { name: 'Stop sharing' })).toHaveLength(1);
    expect(screen.queryByText(new RegExp(RIGHT_NOW))).toBeNull();
  });

  it.each([
    ['publishFloatPlan', 'Publish this route', PUBLISH_FAILED],
    ['shareFloatPlan', 'Share', SHARE_FAILED],
  ] as const)('a rejected %s shows "%s" failing', async (op, button, text) => {
    const fake = fakeOps();
    fake.ops[op].mockRejectedValue(new Error('Missing or insufficient permissions.'));
    await show(2, fake);
    await click(button);
    screen.getByText(text);
  });

  it('a rejected withdraw says so', async () => {
    const fake = fakeOps();
    fake.ops.withdrawFloatPlan.mockRejectedValue(new Error('offline'));
    await show(2, fake);
    await click('Publish this route');
    await click('Withdraw');
    screen.getByText(WITHDRAW_FAILED);
    screen.getByRole('button', { name: 'Publish again' });
  });
});
