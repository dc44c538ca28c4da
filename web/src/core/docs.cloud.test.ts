import { act, renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { currentUser, getIdToken, onUser, signOut } from './auth';
import { cloudCall } from './cloudApi';
import {
  addDocument,
  arrayRemove,
  arrayUnion,
  deleteDocument,
  deleteField,
  getDocument,
  mergeDocument,
  queryWhere,
  serverTimestamp,
  subscribeArrayContains,
  subscribeDocument,
  subscribeWhere,
  updateDocument,
  type DocData,
} from './docs';
import { setupCloudStandIn, testbed } from './testing/cloudStandIn';
import { ownerMerge, setupFirebaseSession, signInNewUser, until } from './testing/firebaseSession';
import { setupProfile } from './testing/profileFixture';
import { updateUserConfig, updateVehicleConfig, useCloudConfig } from './useCloudConfig';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

describe('auth', () => {
  it('reports the signed-in user, gives cloud calls their ID token, and signs out', async () => {
    const seen: (string | null)[] = [];
    const stop = onUser((u) => seen.push(u?.uid ?? null));
    try {
      const user = await signInNewUser();
      await until(() => seen.at(-1) === user.uid, 'the signed-in user');
      expect(currentUser()?.email).toBe(user.email);
      const token = await getIdToken();
      expect(token).toMatch(/\./);
      // The module registered itself as the token source of cloud calls.
      await testbed.seedDoc(`vehicles/v_auth00001`, { allowedUsers: [user.uid] });
      const result = await cloudCall({ path: '/api/webhooksecret', query: { vid: 'v_auth00001' } });
      expect(result?.status).toBe(200);
      const [logged] = (await testbed.requests()).filter((r) => r.path === '/api/webhooksecret');
      expect(logged?.uid).toBe(user.uid);

      await signOut();
      await until(() => seen.at(-1) === null, 'the signed-out state');
      expect(currentUser()).toBeNull();
      expect(await getIdToken()).toBeNull();
      expect(
        await cloudCall({ path: '/api/webhooksecret', query: { vid: 'v_auth00001' } }),
      ).toBeNull();
    } finally {
      stop();
    }
  });
});

describe('document operations', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['mergeDocument', () => mergeDocument(['vehicles', 'v_nobody001'], { a: '1' })],
    ['updateDocument', () => updateDocument(['vehicles', 'v_nobody001'], { a: '1' })],
    ['deleteDocument', () => deleteDocument(['vehicles', 'v_nobody001'])],
    ['updateVehicleConfig', () => updateVehicleConfig('v_nobody001', { lt_vessel_name: 'x' })],
    ['updateUserConfig', () => updateUserConfig({ startupMode: 'last' })],
  ])('%s while signed out throws "Must be logged in" and writes nothing', async (_name, op) => {
    await expect(op()).rejects.toThrow(/^Must be logged in$/);
    expect(await testbed.readDoc('vehicles/v_nobody001')).toBeNull();
  });

  it.each([[['vehicles', 'v_1/../users']], [['vehicles', '']], [['vehicles']]])(
    'refuses the path %j rather than reaching another document',
    async (path) => {
      await signInNewUser();
      await expect(mergeDocument(path, { a: '1' })).rejects.toThrow(/Invalid document path/);
    },
  );

  it('merges, updates and deletes with the field helpers, under the rules', async () => {
    const user = await signInNewUser();
    const path = ['vehicles', 'v_ops000001'];
    await mergeDocument(path, { lt_vessel_name: 'One', allowedUsers: arrayUnion(user.uid) });
    await mergeDocument(path, { lt_unit: 'metric', lt_tz: 'UTC' });
    expect(await getDocument(path)).toEqual({
      lt_vessel_name: 'One',
      lt_unit: 'metric',
      lt_tz: 'UTC',
      allowedUsers: [user.uid],
    });
    await updateDocument(path, { lt_tz: deleteField() });
    await updateDocument(path, { lt_unit: 'imperial' });
    expect(await testbed.readDoc('vehicles/v_ops000001')).toEqual({
      lt_vessel_name: 'One',
      lt_unit: 'imperial',
      allowedUsers: [user.uid],
    });

    await mergeDocument(['users', user.uid], { lastLoginAt: 1, stamp: serverTimestamp() });
    const profile = await getDocument(['users', user.uid]);
    // The server's time, as the store's timestamp type.
    expect((profile?.stamp as { toMillis?: () => number }).toMillis?.()).toBeGreaterThan(0);

    // The rules let a member only take themselves out of allowedUsers.
    await mergeDocument(path, { allowedUsers: arrayRemove(user.uid) });
    expect((await testbed.readDoc('vehicles/v_ops000001'))?.allowedUsers).toEqual([]);
    await expect(getDocument(path)).rejects.toThrow(/Missing or insufficient permissions/);
  });

  it('keeps document and array-contains subscriptions current', async () => {
    const user = await signInNewUser();
    const docAnswers: (DocData | null)[] = [];
    const listAnswers: string[][] = [];
    const errors: Error[] = [];
    const stopDoc = subscribeDocument(
      ['vehicles', 'v_sub000001'],
      (d, info) => {
        if (!info.fromCache) docAnswers.push(d);
      },
      (e) => errors.push(e),
    );
    const stopList = subscribeArrayContains(
      ['vehicles'],
      'allowedUsers',
      user.uid,
      (rows, info) => {
        if (!info.fromCache) listAnswers.push(rows.map((r) => r.id).sort());
      },
      (e) => errors.push(e),
    );
    try {
      await until(() => docAnswers.length > 0 && listAnswers.length > 0, 'the first answers');
      expect(docAnswers[0]).toBeNull();
      expect(listAnswers[0]).toEqual([]);

      await ownerMerge('vehicles/v_sub000001', {
        lt_vessel_name: 'Seen',
        allowedUsers: [user.uid],
      });
      await ownerMerge('vehicles/v_sub000002', { allowedUsers: ['someone-else', user.uid] });
      await ownerMerge('vehicles/v_other0001', { allowedUsers: ['someone-else'] });
      await until(() => docAnswers.at(-1)?.lt_vessel_name === 'Seen', 'the changed document');
      await until(() => listAnswers.at(-1)?.length === 2, 'both shared vehicles');
      expect(listAnswers.at(-1)).toEqual(['v_sub000001', 'v_sub000002']);
      expect(errors).toEqual([]);
    } finally {
      stopDoc();
      stopList();
    }
  });
});

describe('equality queries and added documents', () => {
  it('adds documents with the store’s ids, and finds them by every filter, once and live', async () => {
    const user = await signInNewUser();
    await ownerMerge('vehicles/v_query0001', { allowedUsers: [user.uid] });
    const history = ['vehicles', 'v_query0001', 'history'];
    const live: string[][] = [];
    const errors: Error[] = [];
    const stop = subscribeWhere(
      history,
      { deviceId: 'd1', month: '2026-01' },
      (rows, info) => {
        if (!info.fromCache) live.push(rows.map((r) => String(r.data.n)).sort());
      },
      (e) => errors.push(e),
    );
    try {
      await until(() => live.length > 0, 'the first answer');
      const a = await addDocument(history, { deviceId: 'd1', month: '2026-01', n: 1 });
      const b = await addDocument(history, { deviceId: 'd1', month: '2026-02', n: 2 });
      await addDocument(history, { deviceId: 'd2', month: '2026-01', n: 3 });
      expect(a).toMatch(/^[A-Za-z0-9]{20}$/);
      expect(b).not.toBe(a);
      expect(await queryWhere(history, { deviceId: 'd1', month: '2026-01' })).toEqual([
        { id: a, data: { deviceId: 'd1', month: '2026-01', n: 1 } },
      ]);
      expect((await queryWhere(history, { deviceId: 'd1' })).map((r) => r.id).sort()).toEqual(
        [a, b].sort(),
      );
      await until(() => live.at(-1)?.join() === '1', 'the live match');
      expect(errors).toEqual([]);
    } finally {
      stop();
    }
  });

  it('refuses what the rules refuse, and a query without filters', async () => {
    await signInNewUser();
    const theirs = ['vehicles', 'v_notmine01', 'history'];
    await ownerMerge('vehicles/v_notmine01', { allowedUsers: ['someone-else'] });
    await expect(addDocument(theirs, { n: 1 })).rejects.toThrow(
      /Missing or insufficient permissions/,
    );
    await expect(queryWhere(theirs, { n: 1 })).rejects.toThrow(
      /Missing or insufficient permissions/,
    );
    await expect(queryWhere(theirs, {})).rejects.toThrow(/at least one filter/);
    const failed = await new Promise<Error>((resolve) => {
      subscribeWhere(theirs, { n: 1 }, () => undefined, resolve);
    });
    expect(failed.message).toMatch(/Missing or insufficient permissions/);
    await signOut();
    await expect(addDocument(theirs, { n: 1 })).rejects.toThrow(/^Must be logged in$/);
  });
});

describe('useCloudConfig', () => {
  it('is empty while signed out', () => {
    const { result } = renderHook(() => useCloudConfig('v_any000001'));
    expect(result.current).toMatchObject({
      userConfig: null,
      activeVehicleConfig: null,
      configVid: null,
      cloudVehicles: [],
      cloudVehiclesLoaded: false,
      loading: false,
    });
  });

  it('follows the user’s documents, and one vehicle document per vid', async () => {
    const user = await signInNewUser();
    await testbed.seedDoc(`users/${user.uid}`, {
      startupMode: 'default',
      activeVehicleId: 'v_a00000001',
    });
    await testbed.seedDoc('vehicles/v_a00000001', {
      lt_vessel_name: 'A',
      allowedUsers: [user.uid],
    });
    const { result, rerender } = renderHook(({ vid }) => useCloudConfig(vid), {
      initialProps: { vid: 'v_a00000001' as string | null },
    });
    await until(() => result.current.configVid === 'v_a00000001', 'A’s document');
    expect(result.current.activeVehicleConfig).toEqual({
      lt_vessel_name: 'A',
      allowedUsers: [user.uid],
    });
    await until(() => result.current.cloudVehiclesLoaded, 'the vehicle list');
    expect(result.current.cloudVehicles).toEqual([
      { id: 'v_a00000001', lt_vessel_name: 'A', allowedUsers: [user.uid] },
    ]);
    await until(() => result.current.userConfig !== null, 'the user profile');
    expect(result.current.userConfig).toMatchObject({ startupMode: 'default' });

    // Another vid: the old answer goes at once, then a missing document reads as {}.
    rerender({ vid: 'v_missing01' });
    expect(result.current).toMatchObject({
      configVid: null,
      activeVehicleConfig: null,
      loading: true,
    });
    await until(() => result.current.configVid === 'v_missing01', 'the missing document');
    expect(result.current).toMatchObject({ activeVehicleConfig: {}, loading: false });

    // A vehicle the user may not read is not an empty document: it stays unanswered, and once
    // the retry is refused too the sync is paused with the reason.
    await testbed.seedDoc('vehicles/v_private01', { lt_vessel_name: 'P', allowedUsers: ['x'] });
    rerender({ vid: 'v_private01' });
    await until(() => result.current.syncPaused !== null, 'the refused document');
    expect(result.current).toMatchObject({
      configVid: null,
      activeVehicleConfig: null,
      loading: true,
      syncPaused: 'Missing or insufficient permissions',
    });

    rerender({ vid: null });
    expect(result.current).toMatchObject({
      configVid: null,
      activeVehicleConfig: null,
      loading: false,
      syncPaused: null,
    });

    await act(() => signOut());
    await until(() => result.current.user === null, 'the signed-out state');
    expect(result.current).toMatchObject({
      userConfig: null,
      cloudVehicles: [],
      cloudVehiclesLoaded: false,
    });
  });

  it('reads a missing users document as an empty vehicle list and active id', async () => {
    await signInNewUser();
    const { result } = renderHook(() => useCloudConfig(null));
    await until(() => result.current.userConfig !== null, 'the user profile');
    expect(result.current.userConfig).toEqual({ accessibleVehicles: [], activeVehicleId: '' });
  });
});
