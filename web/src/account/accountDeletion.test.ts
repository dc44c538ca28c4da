// The deletion plan, the run over recorded actions, the purge request's answers and the share
// erasing, without the cloud.
import { describe, expect, it } from 'vitest';
import type { FetchFn } from '../core/cloudApi';
import type { LocationShare } from '../friends';
import {
  eraseSharesOfVehicles,
  planAccountDeletion,
  requestVehiclePurge,
  runAccountDeletion,
  type DeletionActions,
  type ShareActions,
} from './accountDeletion';
import { appleRevocationErrorText } from './appleRevoke';

describe('planAccountDeletion', () => {
  it('sorts the vehicles into deleted, owned shared and left ones', () => {
    const plan = planAccountDeletion(
      [
        { id: 'v9', allowedUsers: ['me'], owner: 'someone' },
        { id: 'v2', allowedUsers: ['me'] },
        {
          id: 'shared',
          allowedUsers: ['zed', 'me', 'amy'],
          owner: 'me',
          lt_vessel_name: 'Sea Otter',
          members: { amy: { email: 'amy@x.test' } },
        },
        { id: 'left-b', allowedUsers: ['me', 'x'], owner: 'x' },
        { id: 'left-a', allowedUsers: ['x', 'me'] },
        { id: 'not-mine', allowedUsers: ['x'], owner: 'me' },
      ],
      'me',
    );
    expect(plan.toDelete).toEqual(['v2', 'v9']);
    expect(plan.ownedShared).toEqual([
      {
        id: 'shared',
        others: ['amy', 'zed'],
        name: 'Sea Otter',
        otherEmails: ['amy@x.test', 'zed'],
      },
    ]);
    expect(plan.toLeave).toEqual(['left-a', 'left-b']);
  });
});

type Call = [string, ...unknown[]];

function recorder(fail: Partial<Record<keyof DeletionActions, unknown>> = {}) {
  const calls: Call[] = [];
  const step =
    (name: keyof DeletionActions, value?: unknown) =>
    async (...args: unknown[]) => {
      calls.push([name, ...args]);
      if (name in fail) {
        const f = fail[name];
        if (Array.isArray(f)) return f;
        throw f;
      }
      return value;
    };
  const actions = {
    eraseLocationShares: step('eraseLocationShares', []),
    purgeVehicleData: step('purgeVehicleData', []),
    deleteVehicle: step('deleteVehicle'),
    leaveVehicle: step('leaveVehicle'),
    eraseMessaging: step('eraseMessaging'),
    deleteUserDoc: step('deleteUserDoc'),
    revokeAppleToken: step('revokeAppleToken'),
    deleteAuthUser: step('deleteAuthUser'),
    signOut: step('signOut'),
    clearLocal: step('clearLocal'),
  } as DeletionActions;
  return { calls, actions, names: () => calls.map((c) => c[0]) };
}

const PLAN = { toDelete: ['a', 'b'], toLeave: ['c'] };

describe('runAccountDeletion', () => {
  it('runs the steps in order and deletes the sign-in account last', async () => {
    const r = recorder();
    const result = await runAccountDeletion(PLAN, 'me', r.actions);
    expect(r.calls).toEqual([
      ['eraseLocationShares', ['a', 'b']],
      ['purgeVehicleData', ['a', 'b']],
      ['deleteVehicle', 'a'],
      ['deleteVehicle', 'b'],
      ['leaveVehicle', 'c', 'me'],
      ['eraseMessaging', 'me', ['a', 'b', 'c']],
      ['deleteUserDoc', 'me'],
      ['revokeAppleToken'],
      ['deleteAuthUser'],
      ['clearLocal'],
    ]);
    expect(result).toEqual({ deletedVehicles: 2, leftVehicles: 1, errors: [], authDeleted: true });
  });

  const DATA_STEPS = [
    'eraseLocationShares',
    'purgeVehicleData',
    'deleteVehicle',
    'deleteVehicle',
    'leaveVehicle',
    'eraseMessaging',
    'deleteUserDoc',
  ];
  // [failing action, what it does, the first error, the actions called]
  const DATA_FAILURES: [keyof DeletionActions, unknown, string, string[]][] = [
    [
      'eraseLocationShares',
      ['location shares a: shared position (x)'],
      'location shares a: shared position (x)',
      DATA_STEPS.filter((s) => s !== 'deleteVehicle'),
    ],
    [
      'eraseLocationShares',
      new Error('boom'),
      'location shares: boom',
      DATA_STEPS.filter((s) => s !== 'deleteVehicle'),
    ],
    [
      'purgeVehicleData',
      ['a: forbidden'],
      'a: forbidden',
      DATA_STEPS.filter((s) => s !== 'deleteVehicle'),
    ],
    [
      'purgeVehicleData',
      new Error('down'),
      'purge: down',
      DATA_STEPS.filter((s) => s !== 'deleteVehicle'),
    ],
    ['deleteVehicle', new Error('denied'), 'delete a: denied', DATA_STEPS],
    ['leaveVehicle', new Error('gone'), 'leave c: gone', DATA_STEPS],
    ['eraseMessaging', new Error('Failed (500)'), 'messaging: Failed (500)', DATA_STEPS],
    ['deleteUserDoc', new Error('no'), 'user doc: no', DATA_STEPS],
  ];

  it.each(DATA_FAILURES)(
    'a failing %s keeps the account, the local data and the sign-in',
    async (action, fault, first, called) => {
      const r = recorder({ [action]: fault });
      const result = await runAccountDeletion(PLAN, 'me', r.actions);
      expect(result.errors[0]).toBe(first);
      expect(result.authDeleted).toBe(false);
      expect(r.names()).toEqual(called);
    },
  );

  it('reports a failing Apple revocation and still deletes the account', async () => {
    const r = recorder({ revokeAppleToken: { code: 'auth/cancelled', message: 'm' } });
    const result = await runAccountDeletion(PLAN, 'me', r.actions);
    expect(result.errors).toEqual(['apple revocation: auth/cancelled']);
    expect(result.authDeleted).toBe(true);
    expect(r.names()).not.toContain('signOut');
  });

  it('signs out when the sign-in account could not be deleted', async () => {
    const r = recorder({
      deleteAuthUser: new Error('requires-recent-login'),
      signOut: new Error('x'),
    });
    const result = await runAccountDeletion(PLAN, 'me', r.actions);
    expect(result.errors).toEqual(['auth: requires-recent-login', 'signout: x']);
    expect(r.names().slice(-3)).toEqual(['deleteAuthUser', 'clearLocal', 'signOut']);
  });

  it.each([
    [{ code: ' c ' }, 'apple revocation: c'],
    [{ message: 'msg' }, 'apple revocation: msg'],
    ['  text ', 'apple revocation: text'],
    [{}, 'apple revocation: unknown error'],
    [null, 'apple revocation: unknown error'],
  ])('names an Apple failure %j as %s', (e, out) => {
    expect(appleRevocationErrorText(e)).toBe(out);
  });
});

function answering(status: number, body: unknown): { fetchFn: FetchFn; sent: RequestInit[] } {
  const sent: RequestInit[] = [];
  return {
    sent,
    fetchFn: async (_url, init = {}) => {
      sent.push(init);
      return new Response(typeof body === 'string' ? body : JSON.stringify(body), { status });
    },
  };
}

const cloud = { base: 'https://cloud.test', getToken: () => 'tok' };

describe('requestVehiclePurge', () => {
  it('sends nothing for no vehicles', async () => {
    const { fetchFn, sent } = answering(200, { purged: [] });
    expect(await requestVehiclePurge([], { ...cloud, fetchFn })).toEqual([]);
    expect(sent).toEqual([]);
  });

  it('posts the ids with the token', async () => {
    const { fetchFn, sent } = answering(200, { purged: ['a'] });
    expect(await requestVehiclePurge(['a'], { ...cloud, fetchFn })).toEqual([]);
    expect(sent[0]?.method).toBe('POST');
    expect(JSON.parse(String(sent[0]?.body))).toEqual({ vehicleIds: ['a'] });
    expect((sent[0]?.headers as Record<string, string>).Authorization).toBe('Bearer tok');
  });

  it.each([
    [200, { errors: ['a'] }, ['a']],
    [200, { purged: ['a'], errors: [] }, []],
    [200, {}, ['purge: unexpected response from the server']],
    [200, 'not json', ['purge: unexpected response from the server']],
    [403, { error: 'no' }, ['purge: no']],
    [500, {}, ['purge: HTTP 500']],
  ])('answers HTTP %i %j as %j', async (status, body, out) => {
    expect(await requestVehiclePurge(['a'], { ...cloud, ...answering(status, body) })).toEqual(out);
  });

  it.each([
    [
      { getToken: () => Promise.reject(new Error('expired')) },
      'purge: could not get an auth token (expired)',
    ],
    [{ getToken: () => null }, 'purge: not signed in'],
    [
      { fetchFn: () => Promise.reject(new TypeError('refused')) },
      'purge: could not reach the server (refused)',
    ],
  ])('fails before an answer: %s', async (options, out) => {
    expect(await requestVehiclePurge(['a'], { ...cloud, ...options })).toEqual([out]);
  });
});

const share = (id: string, kind: 'friend' | 'public', token?: string): LocationShare =>
  ({ id, kind, token, startedAt: 0, expiresAt: null, createdBy: 'me' }) as LocationShare;

describe('eraseSharesOfVehicles', () => {
  it('revokes every share, clears each position and names each failure', async () => {
    const done: string[] = [];
    const actions: ShareActions = {
      listShares: async (vid) => {
        if (vid === 'unlisted') throw new Error('denied');
        return vid === 'a'
          ? [share('p1', 'public', 'tok1'), share('f1', 'friend'), share('', 'public')]
          : [share('p2', 'public'), share('p3', 'public'), share('f2', 'friend')];
      },
      revokePublicLink: async (vid, token) => {
        done.push(`revoke ${vid} ${token}`);
        if (token === 'p2') return { revoked: false };
        if (token === 'p3') throw new Error('offline');
        return { revoked: true };
      },
      revokeFriendShare: async (vid, id) => {
        done.push(`friend ${vid} ${id}`);
        if (id === 'f2') throw new Error('rules');
      },
      clearPosition: async (vid) => {
        done.push(`position ${vid}`);
        if (vid === 'b') throw new Error('stuck');
      },
    };
    const errors = await eraseSharesOfVehicles(['a', '', 'unlisted', 'b'], actions);
    expect(errors).toEqual([
      'location shares a: a public grant has no token, cannot revoke',
      'location shares unlisted: could not list (denied)',
      'location shares b: public link not revoked (unknown)',
      'location shares b: public link revoke failed (offline)',
      'location shares b: friend grant f2 (rules)',
      'location shares b: shared position (stuck)',
    ]);
    expect(done).toEqual([
      'revoke a tok1',
      'friend a f1',
      'position a',
      'revoke b p2',
      'revoke b p3',
      'friend b f2',
      'position b',
    ]);
  });
});
