// The messaging data layer's pure parts by tables, the mute toggle over a recorded document
// write, and the cloud operations' bodies and readings over a scripted fetch.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { setupProfile } from '../core/testing/profileFixture';
import {
  DEFAULT_MESSAGING_PREFS,
  effectiveMessagingPolicy,
  EMPTY_MUTES,
  isMuted,
  listDmTargets,
  resolveMessagingTarget,
  sendRequestFor,
  threadFrom,
  threadTitle,
  toggleMute,
  validateMessage,
  vesselLabel,
  type MessagingPrefs,
} from './messaging';

const writes = vi.hoisted(() => [] as { path: readonly string[]; data: unknown }[]);
vi.mock('../core/auth', async (original) => ({
  ...(await original<typeof import('../core/auth')>()),
  currentUser: () => ({ uid: 'u_me' }),
}));
vi.mock('../core/docs', async (original) => ({
  ...(await original<typeof import('../core/docs')>()),
  setDocument: async (path: readonly string[], data: unknown) => {
    writes.push({ path, data });
  },
}));

setupProfile();

describe('validateMessage', () => {
  it.each([
    [
      '2,001 characters after trimming',
      ` ${'x'.repeat(2001)} `,
      'Messages are limited to 2000 characters.',
    ],
    ['2,000 with blanks around', `  ${'x'.repeat(2000)}\n`, null],
    ['blanks only', ' \n\t ', 'Type a message first.'],
    ['empty', '', 'Type a message first.'],
  ])('%s', (_name, text, expected) => {
    expect(validateMessage(text)).toBe(expected);
  });
});

describe('vesselLabel', () => {
  it.each([
    ['', 'Ann', 'Ann'],
    ['', '', 'Unknown vessel'],
    [' Otter ', 'Ann', 'Otter (Ann)'],
    ['Otter', '  ', 'Otter'],
  ])('(%j, %j) → %s', (vessel, user, expected) => {
    expect(vesselLabel(vessel, user)).toBe(expected);
  });
});

describe('threadTitle', () => {
  const t = (data: Record<string, unknown>) => threadFrom('t1', data);
  it.each([
    ['crew', t({ kind: 'crew', vehicleIds: ['me'] }), 'Crew'],
    ['a titled group', t({ kind: 'group', title: 'Rally' }), 'Rally'],
    ['an untitled group', t({ kind: 'group' }), 'Group'],
    [
      'a direct message',
      t({ kind: 'dm', vehicleIds: ['me', 'b'], names: { b: 'Bee' } }),
      'Direct message',
    ],
    [
      'a vessel by name',
      t({ kind: 'vessel', vehicleIds: ['me', 'b'], names: { b: 'Bee' } }),
      'Bee',
    ],
    ['a vessel without kind, by id', t({ vehicleIds: ['b', 'me'] }), 'b'],
    ['a vessel with no other vehicle', t({ kind: 'vessel', vehicleIds: ['me'] }), 'Vessel'],
  ])('%s', (_name, thread, expected) => {
    expect(threadTitle(thread, 'me')).toBe(expected);
  });
});

describe('effectiveMessagingPolicy', () => {
  const prefs = (over: Partial<MessagingPrefs>) => ({ ...DEFAULT_MESSAGING_PREFS, ...over });
  it.each([
    ['all off', { allOff: true, crewOnly: true }, [false, false, false, false, 'nobody']],
    ['crew only', { crewOnly: true }, [true, false, false, false, 'nobody']],
    ['external off', { disableExternalVessel: true }, [true, false, true, true, 'nobody']],
    ['allow-from nobody', { allowFrom: 'nobody' as const }, [true, false, true, true, 'nobody']],
    ['the defaults', {}, [true, true, true, true, 'friends']],
    [
      'radius',
      { allowFrom: 'radius' as const, radiusMiles: 25 },
      [true, true, true, true, 'radius'],
    ],
  ])('%s', (_name, over, [crew, vessel, groups, dm, allowFrom]) => {
    const p = effectiveMessagingPolicy(prefs(over));
    expect([p.crew, p.vessel, p.groups, p.dm, p.allowFrom]).toEqual([
      crew,
      vessel,
      groups,
      dm,
      allowFrom,
    ]);
    expect(p.radiusMiles).toBe(prefs(over).radiusMiles);
  });
});

describe('mutes', () => {
  const mutes = { threadIds: ['t1'], vehicleIds: ['v2'], userIds: ['u3'] };
  it.each([
    ['by thread', { threadId: 't1' }, true],
    ['by author vehicle', { threadId: 't9', authorVehicleId: 'v2' }, true],
    ['by author user', { authorUid: 'u3' }, true],
    ['none of them', { threadId: 't9', authorVehicleId: 'v9', authorUid: 'u9' }, false],
  ])('isMuted %s', (_name, m, expected) => {
    expect(isMuted(mutes, m)).toBe(expected);
  });

  it('toggleMute appends, then removes, saving each result whole', async () => {
    writes.length = 0;
    const on = await toggleMute(EMPTY_MUTES, 'threadIds', 't1');
    expect(on.threadIds).toEqual(['t1']);
    const off = await toggleMute(on, 'threadIds', 't1');
    expect(off.threadIds).toEqual([]);
    expect(EMPTY_MUTES.threadIds).toEqual([]);
    expect(
      writes.map((w) => [w.path.join('/'), (w.data as { threadIds: string[] }).threadIds]),
    ).toEqual([
      ['messageMutes/u_me', ['t1']],
      ['messageMutes/u_me', []],
    ]);
    expect(Object.keys(writes[0]?.data as object).sort()).toEqual([
      'threadIds',
      'updatedAt',
      'userIds',
      'vehicleIds',
    ]);
  });
});

describe('sendRequestFor', () => {
  const t = (data: Record<string, unknown>) => threadFrom('grp_1', data);
  it.each([
    ['crew', t({ kind: 'crew', vehicleIds: ['me'] }), { kind: 'crew' }],
    [
      'vessel',
      t({ kind: 'vessel', vehicleIds: ['me', 'b'] }),
      { kind: 'vessel', targetVehicleId: 'b' },
    ],
    [
      'group',
      t({ kind: 'group', vehicleIds: ['me', 'b', 'c'] }),
      { kind: 'group', threadId: 'grp_1' },
    ],
    [
      'dm across vessels',
      t({ kind: 'dm', vehicleIds: ['me', 'b'], userIds: ['u_me', 'u_b'] }),
      { kind: 'dm', targetUid: 'u_b', targetVehicleId: 'b' },
    ],
    [
      'dm aboard the own vessel',
      t({ kind: 'dm', vehicleIds: ['me'], userIds: ['u_b', 'u_me'] }),
      { kind: 'dm', targetUid: 'u_b', targetVehicleId: 'me' },
    ],
  ])('%s', (_name, thread, expected) => {
    expect(sendRequestFor(thread, 'me', 'u_me', ' hi ')).toEqual({
      vid: 'me',
      text: ' hi ',
      ...expected,
    });
  });
});

describe('the cloud operations', () => {
  let replies: Record<string, { status: number; body: unknown }>;
  let urls: string[];
  beforeEach(() => {
    replies = {};
    urls = [];
    setIdTokenSource(() => 'tok');
    vi.stubGlobal('fetch', async (url: string) => {
      urls.push(url);
      const path = new URL(url).pathname;
      const r = replies[path] ?? { status: 200, body: {} };
      return new Response(JSON.stringify(r.body), { status: r.status });
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('resolve passes the refusal’s reason and the thread of a success', async () => {
    replies['/api/messaging/resolve'] = {
      status: 403,
      body: {
        error: 'This vessel only takes messages from friends.',
        reason: 'This vessel only takes messages from friends.',
      },
    };
    const refused = await resolveMessagingTarget('v_me', 'v_b');
    expect(refused).toMatchObject({
      ok: false,
      reason: 'This vessel only takes messages from friends.',
    });
    expect(new URL(urls[0] ?? '').searchParams.toString()).toBe('vid=v_me&target=v_b');
    replies['/api/messaging/resolve'] = {
      status: 200,
      body: { threadId: 'vessel_a_b', name: 'Bee' },
    };
    expect(await resolveMessagingTarget('v_me', 'v_b')).toMatchObject({
      ok: true,
      threadId: 'vessel_a_b',
      name: 'Bee',
    });
  });

  it('dm-targets keeps only readable targets and is empty on a failure', async () => {
    replies['/api/messaging/dm-targets'] = {
      status: 200,
      body: { targets: [{ uid: 'u1', name: 'Ann' }, { name: 'no id' }, 'junk', { uid: 'u2' }] },
    };
    expect(await listDmTargets('v_me', 'v_b')).toEqual([
      { uid: 'u1', name: 'Ann' },
      { uid: 'u2', name: '' },
    ]);
    replies['/api/messaging/dm-targets'] = { status: 500, body: { targets: [{ uid: 'u1' }] } };
    expect(await listDmTargets('v_me', 'v_b')).toEqual([]);
  });
});
