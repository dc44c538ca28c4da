import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { serializeEndpoints, type NotifyEndpoint } from './notifyEndpoints';
import {
  getNotifBase,
  mergeEndpointLists,
  mergeNotifValues,
  notifValuesToApply,
  ownChanged,
  othersChanged,
  setNotifBase,
} from './notifySync';

setupProfile();

function ep(id: string, over: Partial<NotifyEndpoint> = {}): NotifyEndpoint {
  const [channel, address] = id.split(/:(.*)/) as [NotifyEndpoint['channel'], string];
  return { id, channel, address, label: '', categories: ['flood'], verified: true, ...over };
}

const A = ep('email:a@example.com');
const B = ep('email:b@example.com', { memberUid: 'deck' });
const B2 = ep('email:b@example.com', { memberUid: 'deck', categories: ['climate'] });
const C = ep('sms:+15551230100', { memberUid: 'deck' });
const MOM = ep('email:mom@example.com');
const HOOK1 = ep('webhook:https://one.example.com/h', { template: 'generic' });
const HOOK2 = ep('webhook:https://two.example.com/h', { template: 'generic' });
const ids = (list: readonly NotifyEndpoint[]) => list.map((e) => e.id + e.categories.join(','));

describe('merging the destination list', () => {
  it.each<[string, NotifyEndpoint[], NotifyEndpoint[], NotifyEndpoint[], NotifyEndpoint[]]>([
    ['nothing changed here: the document as it is', [A, B], [A, B], [A, B2, C], [A, B2, C]],
    ['added here: appended after the document’s', [A], [A, MOM], [A, C], [A, C, MOM]],
    ['removed here: gone, the others’ additions kept', [A, B], [B], [A, B, C], [B, C]],
    ['changed here, untouched there: this computer’s', [A, B], [A, B2], [A, B, C], [A, B2, C]],
    [
      'changed on both: this computer’s wins for it alone',
      [B],
      [B2],
      [ep(B.id, { memberUid: 'deck', categories: [] })],
      [B2],
    ],
    ['removed there, untouched here: stays removed', [A, B], [A, B], [A], [A]],
    ['the document’s order is kept', [A, B, C], [A, B2, C], [C, A, B], [C, A, B2]],
    ['a second webhook is dropped', [], [HOOK1], [HOOK2], [HOOK2]],
  ])('%s', (_, base, mine, theirs, want) => {
    expect(ids(mergeEndpointLists(base, mine, theirs))).toEqual(ids(want));
  });
});

describe('merging the three values', () => {
  const values = (list: NotifyEndpoint[], hub = '', device = '') => ({
    sh_notify_endpoints: serializeEndpoints(list),
    sh_offline_hub_mins: hub,
    sh_offline_device_mins: device,
  });

  it('a timing follows the document unless it changed here', () => {
    const merged = mergeNotifValues(values([A]), values([A], '', '30'), values([A], '120', '60'));
    expect(merged.sh_offline_hub_mins).toBe('120');
    expect(merged.sh_offline_device_mins).toBe('30');
  });

  it('without a base the document’s values are taken as they come', () => {
    expect(mergeNotifValues(null, values([MOM], '30'), values([A], '120'))).toEqual(
      values([A], '120'),
    );
  });

  it('tells own changes from the others’', () => {
    const base = values([A, B]);
    expect([
      ownChanged(base, values([A, B2]), 'deck'),
      othersChanged(base, values([A, B2]), 'deck'),
    ]).toEqual([true, false]);
    expect([
      ownChanged(base, values([MOM, B]), 'deck'),
      othersChanged(base, values([MOM, B]), 'deck'),
    ]).toEqual([false, true]);
  });
});

describe('the base', () => {
  it('is kept per vehicle and dropped on null', () => {
    setNotifBase('v1', { sh_offline_hub_mins: '120' });
    setNotifBase('v2', { sh_offline_hub_mins: '30' });
    expect(getNotifBase('v1')).toEqual({ sh_offline_hub_mins: '120' });
    setNotifBase('v1', null);
    expect([getNotifBase('v1'), getNotifBase('v2')]).toEqual([null, { sh_offline_hub_mins: '30' }]);
  });
});

describe('a document arriving', () => {
  const base = { sh_notify_endpoints: '[]', sh_offline_hub_mins: '', sh_offline_device_mins: '' };

  it('a timing it has never held but changed here stays a change to send', () => {
    setNotifBase('v1', base);
    setItem('sh_offline_hub_mins', '120');
    const { values, pushNeeded } = notifValuesToApply('v1', { sh_notify_endpoints: '[]' });
    expect([values.sh_offline_hub_mins, pushNeeded]).toEqual(['120', true]);
    expect(getNotifBase('v1')).toEqual(base);
  });

  it('without a base a value it lacks is this computer’s, and nothing is sent for it', () => {
    setItem('sh_offline_hub_mins', '120');
    const { values, pushNeeded } = notifValuesToApply('v1', { sh_notify_endpoints: '[]' });
    expect([values.sh_offline_hub_mins, pushNeeded]).toEqual(['120', false]);
  });
});
