// Two members' notification settings on one vehicle: the page is member A (the owner) with its
// real sync; member B (a monitor) acts over HTTP with its own token, as B's program writes.
import { act, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { getItem, setItem } from '../core/profileStorage';
import {
  apiCalls,
  setupCloudStandIn,
  testbed,
  waitForRequests,
} from '../core/testing/cloudStandIn';
import {
  memberMerge,
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { scriptedScheduler, type ScriptedScheduler } from '../core/testing/scriptedScheduler';
import { getActiveVehicleId } from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import {
  ALERT_CATEGORY_KEYS,
  parseEndpoints,
  saveOwnEndpoints,
  serializeEndpoints,
  type AlertCategoryKey,
  type NotifyEndpoint,
} from '../notify/notifyEndpoints';
import { goLocalOnly, keepLocalNotifValues } from './NotificationSyncSettings';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_notifsyn1';
const MOBILE = '+15551230100';
const PATH = `vehicles/${VID}`;

const push = (uid: string, categories: readonly AlertCategoryKey[]): NotifyEndpoint => ({
  id: `push:${uid}`,
  channel: 'push',
  address: uid,
  label: 'This account',
  categories: [...categories],
  verified: true,
  memberUid: uid,
});
const own = (uid: string, id: string, categories: AlertCategoryKey[]): NotifyEndpoint => {
  const [channel, address] = id.split(/:(.*)/) as [NotifyEndpoint['channel'], string];
  return { id, channel, address, label: 'Me', categories, verified: true, memberUid: uid };
};
const MOM: NotifyEndpoint = {
  id: 'email:mom@example.com',
  channel: 'email',
  address: 'mom@example.com',
  label: 'Mom',
  categories: ['flood'],
  verified: true,
};

let clock: ScriptedScheduler;
afterEach(() => act(() => undefined));

interface Crew {
  a: testbed.TestUser;
  b: testbed.TestUser;
  /** B's own destinations, saved as B's program does. */
  bSaves: (list: NotifyEndpoint[]) => Promise<boolean>;
}

/** `uid`'s account names MOBILE for texts, as Account details keeps it. */
const withMobile = (uid: string) =>
  testbed.seedDoc(`users/${uid}`, { contact: { mobile: MOBILE, messaging: 'sms' } });

/** The page's sync has taken the vehicle's document (the role is set in the same step). */
async function opened(): Promise<void> {
  await until(() => getActiveVehicleId() === VID && getItem('lt_my_role') !== null, 'the vehicle');
  await act(async () => {});
}

async function crew(): Promise<Crew> {
  const b = await testbed.createUser({ verified: true });
  await withMobile(b.uid);
  const a = await signInNewUser();
  const list = [push(a.uid, ALERT_CATEGORY_KEYS), push(b.uid, [])];
  await testbed.seedDoc(PATH, {
    lt_vessel_name: 'Dev Boat',
    allowedUsers: [a.uid, b.uid],
    owner: a.uid,
    members: { [a.uid]: { role: 'coowner' }, [b.uid]: { role: 'monitor' } },
    sh_notify_endpoints: serializeEndpoints(list),
  });
  clock = scriptedScheduler();
  render(<CloudConfigSync scheduler={clock.scheduler} />);
  await opened();
  const bSaves = async (mine: NotifyEndpoint[]) =>
    (
      await saveOwnEndpoints(
        VID,
        b.uid,
        mine,
        { store: false },
        { getToken: async () => b.idToken },
      )
    ).ok;
  return { a, b, bSaves };
}

const localList = () => parseEndpoints(getItem('sh_notify_endpoints'));
const cloudDoc = async () => (await testbed.readDoc(PATH)) ?? {};
const cloudList = async () => parseEndpoints((await cloudDoc()).sh_notify_endpoints as string);

/** A local edit as the settings page makes it. */
function edit(change: () => void): void {
  act(() => {
    change();
    dispatchSettingsUpdated();
  });
}
const editList = (change: (list: NotifyEndpoint[]) => NotifyEndpoint[]) =>
  edit(() => setItem('sh_notify_endpoints', serializeEndpoints(change(localList()))));
const advance = (ms: number) => act(() => clock.advance(ms));
const toNextCheck = () => advance(12_000 - (clock.now() % 12_000));

const categoriesOf = (list: NotifyEndpoint[], id: string) =>
  list.find((e) => e.id === id)?.categories;

describe('two members, one destination list', () => {
  it('B turns its texts on while A’s rename is pending: both land, and A then lists B’s', async () => {
    const { b, bSaves } = await crew();
    edit(() => setItem('lt_vessel_name', 'Renamed'));
    const texts = own(b.uid, `sms:${MOBILE}`, ['flood', 'climate']);
    expect(await bSaves([push(b.uid, []), texts])).toBe(true);
    advance(2000);
    await untilAsync(async () => (await cloudDoc()).lt_vessel_name === 'Renamed', 'A’s rename');
    expect((await cloudList()).map((e) => e.id)).toContain(texts.id);
    await untilAsync(async () => {
      toNextCheck();
      return localList().some((e) => e.id === texts.id);
    }, 'B’s destination on A');
    expect(screen.queryByText(/Cloud sync failed: /)).toBeNull();
  });

  it('A adds an address while B changes its own categories: both land', async () => {
    const { b, bSaves } = await crew();
    editList((list) => [...list, MOM]);
    expect(await bSaves([push(b.uid, ['flood', 'battery'])])).toBe(true);
    advance(2000);
    await untilAsync(async () => (await cloudList()).some((e) => e.id === MOM.id), 'A’s address');
    expect(categoriesOf(await cloudList(), `push:${b.uid}`)).toEqual(['flood', 'battery']);
    // A snapshot of B's write taken before A's push landed may reach A after it: A's list must
    // come to hold both by the cloud's own copy, as the cloud's list already does.
    await untilAsync(async () => {
      toNextCheck();
      const local = localList();
      return (
        categoriesOf(local, `push:${b.uid}`)?.length === 2 && local.some((e) => e.id === MOM.id)
      );
    }, 'B’s categories and A’s address on A');
  });

  it('B changes a timing while A has a push pending for the other: the document keeps both', async () => {
    const { b } = await crew();
    edit(() => setItem('sh_offline_device_mins', '30'));
    expect(await memberMerge(PATH, { sh_offline_hub_mins: '120' }, b.idToken)).toBe(200);
    advance(2000);
    await untilAsync(async () => (await cloudDoc()).sh_offline_device_mins === '30', 'A’s timing');
    expect((await cloudDoc()).sh_offline_hub_mins).toBe('120');
    await untilAsync(async () => {
      toNextCheck();
      return getItem('sh_offline_hub_mins') === '120';
    }, 'B’s timing on A');
    expect(getItem('sh_offline_device_mins')).toBe('30');
  });

  it('a timing chosen while A’s own destination is on its way is sent next, though the document never held one', async () => {
    const { a } = await crew();
    // The edit lands once the push has taken its snapshot: when its own-destinations call goes.
    const pageFetch = globalThis.fetch;
    let chosen = false;
    const spy = vi.spyOn(globalThis, 'fetch').mockImplementation((input, init) => {
      const url = input instanceof Request ? input.url : String(input);
      if (!chosen && url.includes('/api/notify/own-endpoints')) {
        chosen = true;
        setItem('sh_offline_hub_mins', '120');
        dispatchSettingsUpdated();
      }
      return pageFetch(input, init);
    });
    try {
      editList((list) =>
        list.map((e) => (e.id === `push:${a.uid}` ? { ...e, categories: ['anchor'] } : e)),
      );
      advance(2000);
      await untilAsync(
        async () => categoriesOf(await cloudList(), `push:${a.uid}`)?.join() === 'anchor',
        'A’s destination in the cloud',
      );
      expect(chosen).toBe(true);
      advance(2000);
      await untilAsync(
        async () => (await cloudDoc()).sh_offline_hub_mins === '120',
        'A’s timing in the cloud',
      );
    } finally {
      spy.mockRestore();
    }
  });

  it('back from local only, "keep this device’s" sends A’s change and keeps B’s addition', async () => {
    const { a, b, bSaves } = await crew();
    act(() => goLocalOnly());
    const bMail = own(b.uid, `email:${b.email.toLowerCase()}`, ['flood']);
    expect(await bSaves([push(b.uid, []), bMail])).toBe(true);
    editList((list) =>
      list.map((e) => (e.id === `push:${a.uid}` ? { ...e, categories: ['anchor'] } : e)),
    );
    advance(2000);
    // Nothing leaves while local only.
    expect(categoriesOf(await cloudList(), `push:${a.uid}`)).toHaveLength(11);
    act(() => keepLocalNotifValues());
    await untilAsync(
      async () => categoriesOf(await cloudList(), `push:${a.uid}`)?.join() === 'anchor',
      'A’s change in the cloud',
    );
    expect((await cloudList()).map((e) => e.id)).toContain(bMail.id);
    await until(() => getItem('lt_notif_push_pending') === null, 'nothing left to push');
  });

  it('A and B change the same destination: the later write wins, either way round', async () => {
    const { b, bSaves } = await crew();
    const texts = own(b.uid, `sms:${MOBILE}`, ['flood']);
    expect(await bSaves([push(b.uid, []), texts])).toBe(true);
    await untilAsync(async () => {
      toNextCheck();
      return localList().some((e) => e.id === texts.id);
    }, 'B’s destination on A');

    // A (the owner) edits B's destination, then B edits it again.
    editList((list) => list.map((e) => (e.id === texts.id ? { ...e, categories: ['anchor'] } : e)));
    advance(2000);
    await untilAsync(
      async () => categoriesOf(await cloudList(), texts.id)?.join() === 'anchor',
      'A’s version',
    );
    expect(await bSaves([push(b.uid, []), { ...texts, categories: ['climate'] }])).toBe(true);
    await untilAsync(async () => {
      toNextCheck();
      return categoriesOf(localList(), texts.id)?.join() === 'climate';
    }, 'B’s later version on A');

    // And the other way round: A's edit after B's wins.
    editList((list) =>
      list.map((e) => (e.id === texts.id ? { ...e, categories: ['battery'] } : e)),
    );
    advance(2000);
    await untilAsync(
      async () => categoriesOf(await cloudList(), texts.id)?.join() === 'battery',
      'A’s later version',
    );
  });
});

describe('a monitor’s own page', () => {
  it('switches its texts on through the own-destinations call, with no sync failure', async () => {
    const owner = await testbed.createUser();
    const me = await signInNewUser();
    await withMobile(me.uid);
    const list = [push(owner.uid, ALERT_CATEGORY_KEYS), push(me.uid, [])];
    await testbed.seedDoc(PATH, {
      lt_vessel_name: 'Dev Boat',
      allowedUsers: [owner.uid, me.uid],
      owner: owner.uid,
      members: { [me.uid]: { role: 'monitor' } },
      sh_notify_endpoints: serializeEndpoints(list),
    });
    clock = scriptedScheduler();
    render(<CloudConfigSync scheduler={clock.scheduler} />);
    await opened();
    expect(getItem('lt_my_role')).toBe('monitor');
    const texts = own(me.uid, `sms:${MOBILE}`, ['climate']);
    editList((l) => [...l, texts]);
    advance(2000);
    await untilAsync(async () => (await cloudList()).some((e) => e.id === texts.id), 'the texts');
    // The request log is written as the answer goes, so it may trail the document a little.
    const ownPath = '/api/notify/own-endpoints';
    const log = await waitForRequests((l) => apiCalls(l, ownPath).length > 0, 30_000);
    expect(apiCalls(log, ownPath)[0]?.body).toMatchObject({ vid: VID });
    toNextCheck();
    expect(screen.queryByText(/Cloud sync failed: /)).toBeNull();
  });
});
