import { describe, expect, it } from 'vitest';
import { throwingStorage } from '../test/storage';
import { getMyAlertFlags } from './alertFlags';

const OWNER = 'uid-owner';

function flags(owner: string | null, endpoints: unknown) {
  localStorage.clear();
  if (owner !== null) localStorage.setItem('lt_data_owner_uid', owner);
  if (endpoints !== undefined) {
    localStorage.setItem(
      'sh_notify_endpoints',
      typeof endpoints === 'string' ? endpoints : JSON.stringify(endpoints),
    );
  }
  return getMyAlertFlags();
}

const push = (extra: object) => ({ channel: 'push', categories: ['battery', 'water'], ...extra });

describe('getMyAlertFlags', () => {
  it.each([
    ['by memberUid', [push({ address: 'x', memberUid: OWNER })], true, true],
    ['by address', [push({ address: OWNER })], true, true],
    ['battery only', [push({ address: OWNER, categories: ['battery', 'offline'] })], true, false],
    ['water only', [push({ address: OWNER, categories: ['water'] })], false, true],
    ['another member', [push({ address: 'uid-crew', memberUid: 'uid-crew' })], false, false],
    [
      'the address under another memberUid',
      [push({ address: OWNER, memberUid: 'uid-crew' })],
      true,
      true,
    ],
    [
      'the first destination naming the owner either way',
      [
        push({ memberUid: 'uid-crew', address: OWNER, categories: ['water'] }),
        push({ memberUid: OWNER }),
      ],
      false,
      true,
    ],
    [
      'an e-mail destination',
      [{ channel: 'email', address: OWNER, categories: ['battery'] }],
      false,
      false,
    ],
    [
      'the first matching destination',
      [push({ address: OWNER, categories: [] }), push({ address: OWNER })],
      false,
      false,
    ],
    ['no categories', [{ channel: 'push', address: OWNER }], false, false],
    ['unreadable destinations', '{not json', false, false],
    ['no destinations', undefined, false, false],
  ])('%s', (_name, endpoints, lowBattery, watering) => {
    expect(flags(OWNER, endpoints)).toEqual({ lowBattery, watering });
  });

  it('is false for both without a data owner, or with a storage that throws', () => {
    expect(flags(null, [push({ address: '' })])).toEqual({ lowBattery: false, watering: false });
    expect(flags('', [push({ address: '' })])).toEqual({ lowBattery: false, watering: false });
    expect(getMyAlertFlags(throwingStorage)).toEqual({ lowBattery: false, watering: false });
  });
});
