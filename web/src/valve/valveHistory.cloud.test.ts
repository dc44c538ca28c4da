// The valve history's month documents against the Firestore emulator under the checked-in
// rules: push (delayed, merged, the window only), pull, the clear and who may touch them.
import { signOut } from 'firebase/auth';
import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { authClient } from '../core/cloudClients';
import { getDocument, mergeDocument } from '../core/docs';
import { getItem, setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { useValveHistory } from './useValveHistory';
import {
  clearResultText,
  clearValveHistory,
  historyDocId,
  historyWindow,
  HISTORY_PUSH_DELAY_MS,
  hourKey,
  pushValveHistory,
} from './valveHistory';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_hist00001';
const ID = 'a/b';

const docPath = (month: string, id = ID) => `vehicles/${VID}/history/${historyDocId(id, month)}`;

async function memberVehicle(...uids: string[]): Promise<void> {
  await testbed.seedDoc(`vehicles/${VID}`, { owner: uids[0], allowedUsers: uids });
  setItem('lt_active_vehicle_id', VID);
}

describe('push', () => {
  it('writes "a_b_2026-12" with all six fields, and two members keep the union', async () => {
    const dec = Date.UTC(2026, 11, 10, 12);
    const a = await testbed.createUser();
    const b = await testbed.createUser();
    await memberVehicle(a.uid, b.uid);
    const signInAs = async (u: testbed.TestUser) => {
      await signOut(authClient);
      const { signInWithEmailAndPassword } = await import('firebase/auth');
      await signInWithEmailAndPassword(authClient, u.email, u.password);
    };
    await signInAs(a);
    const ts = Date.UTC(2026, 11, 9, 8, 30);
    await pushValveHistory(
      VID,
      ID,
      { '2026-12-09T08:00:00.000Z': 1.5 },
      [{ ts, type: 'info', message: 'opened' }],
      dec,
    );
    await signInAs(b);
    await pushValveHistory(VID, ID, { '2026-12-09T09:00:00.000Z': 2 }, [], dec);
    const stored = await testbed.readDoc(`vehicles/${VID}/history/a_b_2026-12`);
    expect(stored).toMatchObject({
      deviceId: ID,
      month: '2026-12',
      usageL: { '2026-12-09T08:00:00.000Z': 1.5, '2026-12-09T09:00:00.000Z': 2 },
      events: { [String(ts)]: { type: 'info', message: 'opened' } },
    });
    expect((stored?.allowedUsers as string[]).sort()).toEqual([a.uid, b.uid].sort());
    expect(typeof stored?.updatedAt).toBe('number');
  });

  it('merges one document per month 10 s after the last change, the window only', async () => {
    const user = await signInNewUser();
    await memberVehicle(user.uid);
    const [month, previous] = historyWindow(Date.now());
    const now = Date.now();
    const prevHour = `${previous}-15T10:00:00.000Z`;
    const oldHour = '2020-01-01T10:00:00.000Z';
    const { result } = renderHook(() => useValveHistory(ID, true));
    act(() => result.current.setUsageHistory({ [hourKey(now)]: 1, [prevHour]: 2, [oldHour]: 3 }));
    await settle(1000);
    act(() => result.current.setUsageHistory((h) => ({ ...h, [hourKey(now)]: 5 })));
    const changedAt = Date.now();
    await settle(HISTORY_PUSH_DELAY_MS - 1500);
    expect(await testbed.readDoc(docPath(month))).toBeNull();
    await untilAsync(
      async () => (await testbed.readDoc(docPath(month))) !== null,
      'the push',
      5000,
    );
    expect(Date.now() - changedAt).toBeGreaterThanOrEqual(HISTORY_PUSH_DELAY_MS - 50);
    expect((await testbed.readDoc(docPath(month)))?.usageL).toEqual({ [hourKey(now)]: 5 });
    // Each month is its own write, so the previous month may land a moment after this one.
    await untilAsync(
      async () => (await testbed.readDoc(docPath(previous))) !== null,
      "the previous month's push",
      5000,
    );
    expect((await testbed.readDoc(docPath(previous)))?.usageL).toEqual({ [prevHour]: 2 });
    expect(await testbed.readDoc(docPath('2020-01'))).toBeNull();
  });
});

describe('pull', () => {
  it('keeps the larger hour, reads the older millilitre form and adds each event once', async () => {
    const user = await signInNewUser();
    await memberVehicle(user.uid);
    const [month, previous] = historyWindow(Date.now());
    const h1 = `${month}-01T10:00:00.000Z`;
    const h2 = `${previous}-02T10:00:00.000Z`;
    const h3 = `${month}-01T11:00:00.000Z`;
    await testbed.seedDoc(docPath(month), {
      deviceId: ID,
      month,
      usageL: { [h1]: 3.0, [h3]: 1.25 },
      events: {
        '1000': { type: 'info', message: 'same' },
        '2000': { type: 'danger', message: 'cloud' },
      },
    });
    await testbed.seedDoc(docPath(previous), {
      deviceId: ID,
      month: previous,
      usage: { [h2]: 4200 },
    });
    setItem(`lt_usage_history_${ID}`, JSON.stringify({ [h1]: 4.2 }));
    setItem(`lt_usage_scale_l_${ID}`, '1');
    setItem(`lt_event_log_${ID}`, JSON.stringify([{ ts: 1000, type: 'info', message: 'same' }]));
    const { result } = renderHook(() => useValveHistory(ID, true));
    await until(() => Object.keys(result.current.usageHistory).length === 3, 'the pull');
    expect(result.current.usageHistory).toEqual({ [h1]: 4.2, [h2]: 4.2, [h3]: 1.25 });
    expect(result.current.logs.map((e) => [e.ts, e.message])).toEqual([
      [2000, 'cloud'],
      [1000, 'same'],
    ]);
  });
});

describe('rules', () => {
  it('refuse a non-member and let a member read and write', async () => {
    const owner = await testbed.createUser();
    await memberVehicle(owner.uid);
    const path = ['vehicles', VID, 'history', 'D1_2026-12'];
    await signInNewUser();
    await expect(getDocument(path)).rejects.toThrow('Missing or insufficient permissions.');
    await expect(mergeDocument(path, { deviceId: 'D1' })).rejects.toThrow(
      'Missing or insufficient permissions.',
    );
    await signOut(authClient);
    const member = await signInNewUser();
    await testbed.seedDoc(`vehicles/${VID}`, {
      owner: owner.uid,
      allowedUsers: [owner.uid, member.uid],
      members: { [member.uid]: { role: 'control' } },
    });
    await mergeDocument(path, { deviceId: 'D1' });
    expect(await getDocument(path)).toEqual({ deviceId: 'D1' });
  });
});

describe('clear', () => {
  it.each([
    [
      2,
      'Usage history cleared (2 cloud months removed). The chart restarts with the next watering cycle.',
    ],
    [
      1,
      'Usage history cleared (1 cloud month removed). The chart restarts with the next watering cycle.',
    ],
  ])('removes %i month document(s) of the valve only', async (months, text) => {
    const user = await signInNewUser();
    await memberVehicle(user.uid);
    const window = historyWindow(Date.now()).slice(0, months);
    const first = historyWindow(Date.now())[0];
    for (const m of window)
      await testbed.seedDoc(docPath(m), { deviceId: ID, month: m, usageL: {} });
    await testbed.seedDoc(docPath(first, 'other'), { deviceId: 'other', month: window[0] });
    setItem(`lt_event_log_${ID}`, JSON.stringify([{ ts: 1, type: 'info', message: 'kept' }]));
    const result = await clearValveHistory(VID, ID);
    expect(result).toEqual({ ok: true, cloudDocsDeleted: months });
    expect(clearResultText(result)).toBe(text);
    for (const m of window) expect(await testbed.readDoc(docPath(m))).toBeNull();
    expect(await testbed.readDoc(docPath(first, 'other'))).not.toBeNull();
    expect(getItem(`lt_event_log_${ID}`)).toContain('kept');
  });

  it('reports a refusal of the rules, and the mounted hook neither keeps nor pushes the old hours', async () => {
    const owner = await testbed.createUser();
    await memberVehicle(owner.uid);
    const [month] = historyWindow(Date.now());
    await testbed.seedDoc(docPath(month), { deviceId: ID, month, usageL: {} });
    await signInNewUser();
    const { result } = renderHook(() => useValveHistory(ID, true));
    act(() => result.current.setUsageHistory({ [hourKey(Date.now())]: 9 }));
    let cleared: Awaited<ReturnType<typeof clearValveHistory>> | undefined;
    await act(async () => {
      cleared = await clearValveHistory(VID, ID);
    });
    expect(cleared).toMatchObject({ ok: false, cloudDocsDeleted: 0 });
    expect(clearResultText(cleared ?? { ok: true, cloudDocsDeleted: 0 })).toMatch(
      /^Local history cleared, but the cloud copy could not be removed: .+\. Try again with a connection\.$/,
    );
    expect(result.current.usageHistory).toEqual({});
    expect(result.current.logs.map((e) => e.message)).toContain('Zorvant dashboard initialized.');
    expect(getItem(`lt_usage_history_${ID}`)).toBeNull();
  });

  it('drops a pending push of the older hours for a member', async () => {
    const user = await signInNewUser();
    await memberVehicle(user.uid);
    const [month] = historyWindow(Date.now());
    const { result } = renderHook(() => useValveHistory(ID, true));
    act(() => result.current.setUsageHistory({ [hourKey(Date.now())]: 9 }));
    expect(await clearValveHistory(VID, ID)).toEqual({ ok: true, cloudDocsDeleted: 0 });
    await settle(HISTORY_PUSH_DELAY_MS + 1000);
    expect(await testbed.readDoc(docPath(month))).toBeNull();
    expect(result.current.usageHistory).toEqual({});
  }, 120_000);
});
