// The messages mode over a scripted data layer: the thread list with its crew thread and mutes,
// a thread's date lines, hiding and composer, blocking, and the new-message and new-group
// screens.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { Message, Mutes, Thread } from './messaging';
import { MessagesView } from './MessagesView';

const VID = 'v_devboat01';
const ME = 'u_me';

// What the scripted cloud holds and answers.
const cloud = vi.hoisted(() => ({
  threads: [] as Thread[],
  threadListeners: new Set<(t: Thread[]) => void>(),
  messages: new Map<string, Message[]>(),
  messageListeners: new Map<string, (m: Message[]) => void>(),
  mutes: { threadIds: [], vehicleIds: [], userIds: [] } as Mutes,
  toggleFails: false,
  sends: [] as unknown[],
  sendAnswer: null as null | (() => Promise<{ ok: boolean; error?: string }>),
  blocks: [] as unknown[],
  blockAnswer: { ok: true } as { ok: boolean; error?: string },
  friends: [] as { vehicleId: string; vehicleName: string }[],
  resolve: new Map<string, { ok: boolean; threadId?: string; name?: string; reason?: string }>(),
  resolveHeld: null as null | Promise<void>,
  dmTargets: new Map<string, { uid: string; name: string }[]>(),
  groups: [] as unknown[],
  groupAnswer: { ok: true, threadId: 'grp_new' } as {
    ok: boolean;
    threadId?: string;
    error?: string;
  },
}));

vi.mock('../core/auth', async (original) => ({
  ...(await original<typeof import('../core/auth')>()),
  currentUser: () => ({ uid: 'u_me' }),
}));
vi.mock('../friends', async (original) => ({
  ...(await original<typeof import('../friends')>()),
  listFriendOfVehicles: async () => cloud.friends,
}));
vi.mock('./messaging', async (original) => {
  const real = await original<typeof import('./messaging')>();
  return {
    ...real,
    subscribeThreads: (cb: (t: Thread[]) => void) => {
      cloud.threadListeners.add(cb);
      cb(cloud.threads);
      return () => cloud.threadListeners.delete(cb);
    },
    subscribeMessages: (id: string, cb: (m: Message[]) => void) => {
      cloud.messageListeners.set(id, cb);
      cb(cloud.messages.get(id) ?? []);
      return () => cloud.messageListeners.delete(id);
    },
    loadMutes: async () => cloud.mutes,
    toggleMute: async (mutes: Mutes, list: keyof Mutes, id: string) => {
      if (cloud.toggleFails) throw new Error('');
      const held = mutes[list];
      return { ...mutes, [list]: held.includes(id) ? held.filter((x) => x !== id) : [...held, id] };
    },
    hideMessageForMe: async (threadId: string, messageId: string) => {
      const list = (cloud.messages.get(threadId) ?? []).map((m) =>
        m.id === messageId ? { ...m, deletedFor: [...m.deletedFor, 'u_me'] } : m,
      );
      cloud.messages.set(threadId, list);
      cloud.messageListeners.get(threadId)?.(list);
    },
    sendMessage: async (body: unknown) => {
      cloud.sends.push(body);
      return cloud.sendAnswer ? cloud.sendAnswer() : { ok: true };
    },
    blockVessel: async (...args: unknown[]) => {
      cloud.blocks.push(args);
      return cloud.blockAnswer;
    },
    resolveMessagingTarget: async (_vid: string, target: string) => {
      await cloud.resolveHeld;
      return cloud.resolve.get(target) ?? { ok: false };
    },
    listDmTargets: async (_vid: string, target: string) => cloud.dmTargets.get(target) ?? [],
    createGroupThread: async (...args: unknown[]) => {
      cloud.groups.push(args);
      return cloud.groupAnswer;
    },
  };
});

setupProfile();

const thread = (id: string, data: Partial<Thread>): Thread => ({
  id,
  kind: 'vessel',
  vehicleIds: [],
  userIds: [],
  title: '',
  participants: [ME],
  lastMessageAt: 0,
  names: {},
  ...data,
});

const message = (id: string, sentAt: number, over: Partial<Message> = {}): Message => ({
  id,
  authorUid: 'u_b',
  authorVehicleId: 'v_b',
  vesselName: 'Bee',
  userName: 'Ann',
  text: `text ${id}`,
  sentAt,
  deletedFor: [],
  ...over,
});

const VESSEL = thread(`vessel_${VID}_v_b`, {
  kind: 'vessel',
  vehicleIds: [VID, 'v_b'],
  names: { v_b: 'Bee' },
  lastMessageAt: Date.now() - 5 * 60_000,
});

function deliverThreads(threads: Thread[]) {
  cloud.threads = threads;
  act(() => cloud.threadListeners.forEach((cb) => cb(threads)));
}

beforeEach(() => {
  setItem('lt_active_vehicle_id', VID);
  setItem('lt_vehicles', JSON.stringify({ [VID]: { id: VID, config: {} } }));
  Object.assign(cloud, {
    threads: [],
    mutes: { threadIds: [], vehicleIds: [], userIds: [] },
    toggleFails: false,
    sends: [],
    sendAnswer: null,
    blocks: [],
    blockAnswer: { ok: true },
    friends: [],
    resolveHeld: null,
    groups: [],
    groupAnswer: { ok: true, threadId: 'grp_new' },
  });
  cloud.messages.clear();
  cloud.resolve.clear();
  cloud.dmTargets.clear();
  cloud.threadListeners.clear();
});

afterEach(cleanup);

const rowOf = (text: string) =>
  screen.getByText(text, { exact: false }).closest('.thread-row') as HTMLElement;

describe('the thread list', () => {
  it('lists the crew thread before it exists, each kind with its mark', async () => {
    render(<MessagesView onBack={() => {}} />);
    expect(screen.getByRole('button', { name: '⚓ Crew' })).toBeTruthy();
    deliverThreads([
      VESSEL,
      thread('grp_1', { kind: 'group', title: 'Rally', vehicleIds: [VID, 'v_b'] }),
      thread('dm_1', { kind: 'dm', vehicleIds: [VID, 'v_b'], userIds: [ME, 'u_b'] }),
    ]);
    const rows = screen.getAllByRole('button').filter((b) => b.closest('.thread-row') && !b.title);
    expect(rows.map((b) => b.textContent)).toEqual([
      '🛥 Bee · 5 min ago',
      '👥 Rally',
      '✉️ Direct message',
      '⚓ Crew',
    ]);
  });

  it('mutes and unmutes with the bell, and says when it could not', async () => {
    cloud.threads = [VESSEL];
    render(<MessagesView onBack={() => {}} />);
    const bell = () => within(rowOf('Bee')).getByRole('button', { name: /🔔|🔕/ });
    expect(bell().title).toBe('Mute this conversation');
    await waitFor(() => expect((bell() as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(bell());
    await waitFor(() => expect(bell().textContent).toBe('🔕'));
    expect(bell().title).toBe('Unmute this conversation');
    expect(rowOf('Bee').textContent).toContain('Bee · muted');
    cloud.toggleFails = true;
    fireEvent.click(bell());
    expect(await screen.findByRole('alert')).toHaveProperty(
      'textContent',
      'Could not change mute.',
    );
  });
});

describe('a thread', () => {
  async function openVessel(messages: Message[]) {
    cloud.threads = [VESSEL];
    cloud.messages.set(VESSEL.id, messages);
    render(<MessagesView onBack={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: /🛥 Bee/ }));
    await screen.findByRole('button', { name: 'Block…' });
  }

  it('shows a date line at each day of the display zone', async () => {
    setItem('lt_tz', 'Pacific/Auckland');
    // The same day in UTC, two days in Auckland.
    const first = Date.UTC(2026, 5, 1, 10);
    const second = Date.UTC(2026, 5, 1, 14);
    await openVessel([message('m1', first), message('m2', second), message('m3', second + 60_000)]);
    const { formatDateInZone } = await import('../core/vehicleLocation');
    expect(screen.getAllByRole('separator').map((s) => s.textContent)).toEqual([
      formatDateInZone(first),
      formatDateInZone(second),
    ]);
    expect(formatDateInZone(first)).not.toBe(formatDateInZone(second));
    expect(screen.getAllByText(/^Bee \(Ann\) · /)).toHaveLength(3);
  });

  it('hides a message for this user', async () => {
    await openVessel([message('m1', 1), message('m2', 2)]);
    const hide = screen.getAllByRole('button', { name: 'Hide' })[0] as HTMLElement;
    expect(hide.title).toBe("Hide this message from your view. It stays in everyone else's.");
    fireEvent.click(hide);
    await waitFor(() => expect(screen.queryByText('text m1')).toBeNull());
    expect(screen.getByText('text m2')).toBeTruthy();
    expect(cloud.messages.get(VESSEL.id)?.[0]?.deletedFor).toEqual([ME]);
  });

  it('counts, checks, sends once at a time and keeps a refused text', async () => {
    await openVessel([]);
    expect(screen.getByText('No messages yet.')).toBeTruthy();
    const box = screen.getByPlaceholderText('Message…');
    const send = screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement;
    fireEvent.change(box, { target: { value: '   ' } });
    fireEvent.click(send);
    expect(screen.getByRole('alert').textContent).toBe('Type a message first.');
    expect(cloud.sends).toEqual([]);

    fireEvent.change(box, { target: { value: '  hello  ' } });
    expect(screen.getByText('5/2000')).toBeTruthy();
    let answer!: (r: { ok: boolean; error?: string }) => void;
    cloud.sendAnswer = () => new Promise((r) => (answer = r));
    fireEvent.click(send);
    await waitFor(() => expect(send.disabled).toBe(true));
    expect(cloud.sends).toEqual([
      { vid: VID, kind: 'vessel', text: '  hello  ', targetVehicleId: 'v_b' },
    ]);
    await act(async () =>
      answer({ ok: false, error: 'This vessel only takes messages from friends.' }),
    );
    expect(send.disabled).toBe(false);
    expect(screen.getByRole('alert').textContent).toBe(
      'This vessel only takes messages from friends.',
    );
    expect((box as HTMLTextAreaElement).value).toBe('  hello  ');

    cloud.sendAnswer = async () => ({ ok: false });
    fireEvent.click(send);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Could not send.'));
    cloud.sendAnswer = null;
    fireEvent.click(send);
    await waitFor(() => expect((box as HTMLTextAreaElement).value).toBe(''));
  });

  it.each([
    [
      'a group',
      thread('grp_1', { kind: 'group', title: 'Rally', vehicleIds: [VID, 'v_b'] }),
      /Rally/,
      { kind: 'group', threadId: 'grp_1' },
    ],
    [
      'a direct message',
      thread('dm_1', { kind: 'dm', vehicleIds: [VID, 'v_b'], userIds: ['u_b', ME] }),
      /Direct message/,
      { kind: 'dm', targetUid: 'u_b', targetVehicleId: 'v_b' },
    ],
    ['the crew', null, /⚓ Crew/, { kind: 'crew' }],
  ])('sends into %s with its own fields', async (_name, t, row, fields) => {
    cloud.threads = t ? [t] : [];
    render(<MessagesView onBack={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: row }));
    fireEvent.change(await screen.findByPlaceholderText('Message…'), { target: { value: 'hi' } });
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await waitFor(() => expect(cloud.sends).toEqual([{ vid: VID, text: 'hi', ...fields }]));
    if (!t)
      expect(
        screen.getByText('Everyone with crew access to this vessel. Always available.'),
      ).toBeTruthy();
  });

  it.each([
    ['Block', false],
    ['Report and block', true],
  ])('%s sends the block with report %s and returns to the list', async (button, report) => {
    await openVessel([]);
    fireEvent.click(screen.getByRole('button', { name: 'Block…' }));
    expect(screen.getByRole('heading', { name: 'Block Bee?' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Reason (only sent if you report)'), {
      target: { value: 'spam' },
    });
    fireEvent.click(screen.getByRole('button', { name: button }));
    await screen.findByText('Messages');
    expect(cloud.blocks).toEqual([[VID, 'v_b', report, 'spam']]);
  });

  it('a refused block shows in the thread and closes the panel', async () => {
    cloud.blockAnswer = { ok: false };
    await openVessel([]);
    fireEvent.click(screen.getByRole('button', { name: 'Block…' }));
    fireEvent.click(screen.getByRole('button', { name: 'Block' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not block.');
    expect(screen.queryByRole('heading', { name: 'Block Bee?' })).toBeNull();
  });
});

describe('new conversations', () => {
  it('asks who is reachable, shows the refusals, and opens a vessel thread', async () => {
    cloud.friends = [
      { vehicleId: 'v_b', vehicleName: 'Bee boat' },
      { vehicleId: 'v_s', vehicleName: 'Stray' },
      { vehicleId: VID, vehicleName: 'Mine' },
    ];
    cloud.resolve.set('v_b', { ok: true, threadId: VESSEL.id, name: 'Bee' });
    cloud.resolve.set('v_s', { ok: false, reason: 'This vessel isn’t taking messages.' });
    let release!: () => void;
    cloud.resolveHeld = new Promise((r) => (release = r));
    render(<MessagesView onBack={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '＋ Message a vessel' }));
    expect(await screen.findByText('Checking who is reachable…')).toBeTruthy();
    await act(async () => release());
    expect(await screen.findByText('🛥 Bee')).toBeTruthy();
    expect(screen.getByText('🛥 Stray')).toBeTruthy();
    expect(screen.queryByText('🛥 Mine')).toBeNull();
    expect(screen.getByText('This vessel isn’t taking messages.')).toBeTruthy();
    const buttons = screen.getAllByRole('button', { name: 'Message' }) as HTMLButtonElement[];
    expect(buttons.map((b) => b.disabled)).toEqual([false, true]);

    cloud.dmTargets.set('v_b', [{ uid: 'u_b', name: 'Ann' }]);
    const [peopleB, peopleS] = screen.getAllByRole('button', { name: 'People…' });
    fireEvent.click(peopleB as HTMLElement);
    expect(await screen.findByText('✉️ Ann')).toBeTruthy();
    fireEvent.click(peopleS as HTMLElement);
    expect(
      await screen.findByText(
        'Nobody aboard is open to direct messages yet. Message the vessel first — direct messages open once someone there has replied to you.',
      ),
    ).toBeTruthy();

    deliverThreads([VESSEL]);
    fireEvent.click(buttons[0] as HTMLElement);
    expect(await screen.findByRole('button', { name: 'Block…' })).toBeTruthy();
  });

  it('without friend vessels says so', async () => {
    render(<MessagesView onBack={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '＋ Message a vessel' }));
    expect(
      await screen.findByText(
        'You are not friends with any vessels yet. Add a friend from the Friends list first.',
      ),
    ).toBeTruthy();
  });

  it('creates a group and opens it once the cloud lists it', async () => {
    cloud.friends = [
      { vehicleId: 'v_b', vehicleName: 'Bee' },
      { vehicleId: 'v_c', vehicleName: '' },
    ];
    render(<MessagesView onBack={() => {}} />);
    fireEvent.click(screen.getByRole('button', { name: '＋ Group' }));
    fireEvent.click(await screen.findByLabelText('🛥 v_c'));
    fireEvent.change(screen.getByPlaceholderText('Group name'), { target: { value: ' Rally ' } });
    cloud.groupAnswer = { ok: false };
    fireEvent.click(screen.getByRole('button', { name: 'Create group' }));
    expect((await screen.findByRole('alert')).textContent).toBe('Could not create the group.');
    cloud.groupAnswer = { ok: true, threadId: 'grp_new' };
    fireEvent.click(screen.getByRole('button', { name: 'Create group' }));
    await screen.findByText('Messages');
    deliverThreads([
      thread('grp_new', { kind: 'group', title: 'Rally', vehicleIds: [VID, 'v_c'] }),
    ]);
    expect(await screen.findByRole('heading', { name: 'Rally' })).toBeTruthy();
    expect(cloud.groups).toEqual([
      [VID, ' Rally ', ['v_c']],
      [VID, ' Rally ', ['v_c']],
    ]);
  });
});
