import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle } from '../core/VehicleManager';
import { dispatchSettingsUpdated, emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import {
  addEndpoint,
  ALERT_CATEGORY_KEYS,
  NOTIFY_ENDPOINTS_KEY,
  parseEndpoints,
  serializeEndpoints,
} from './notifyEndpoints';
import { useNotifyEndpoints } from './useNotifyEndpoints';

setupProfile();

let stops: (() => void)[] = [];
afterEach(() => {
  stops.forEach((stop) => stop());
  stops = [];
});

function announcements(): number[] {
  const seen: number[] = [];
  stops.push(onWindowEvent('settings_updated', () => seen.push(1)));
  return seen;
}

const stored = () => parseEndpoints(getItem(NOTIFY_ENDPOINTS_KEY));
const MOM = addEndpoint([], {
  channel: 'email',
  address: 'mom@example.com',
  label: 'Mom',
}).endpoints;

describe('the push destination of the signed-in user', () => {
  it.each<[string, Record<string, string>, readonly string[]]>([
    ['a monitor gets none of the categories', { lt_my_role: 'monitor', lt_is_owner: '0' }, []],
    ['the owner gets all eleven', { lt_my_role: 'coowner', lt_is_owner: '1' }, ALERT_CATEGORY_KEYS],
    [
      'a co-owner gets all eleven',
      { lt_my_role: 'coowner', lt_is_owner: '0' },
      ALERT_CATEGORY_KEYS,
    ],
    ['a limited admin gets none', { lt_my_role: 'admin', lt_is_owner: '0' }, []],
  ])('%s, stored without an announcement', (_, role, categories) => {
    createLocalVehicle('Alpha', 'boat');
    for (const [k, v] of Object.entries(role)) setItem(k, v);
    setItem(NOTIFY_ENDPOINTS_KEY, serializeEndpoints(MOM));
    const seen = announcements();
    const { result } = renderHook(() => useNotifyEndpoints('uid-1'));
    const push = { id: 'push:uid-1', label: 'This account', memberUid: 'uid-1', categories };
    expect(result.current.endpoints).toMatchObject([{ id: 'email:mom@example.com' }, push]);
    expect(stored()).toMatchObject([{ id: 'email:mom@example.com' }, push]);
    expect(seen).toEqual([]);
  });

  it('is left alone when present, and nothing is added without a user', () => {
    createLocalVehicle('Alpha', 'boat');
    renderHook(() => useNotifyEndpoints(null));
    expect(getItem(NOTIFY_ENDPOINTS_KEY)).toBeNull();
  });
});

describe('the held list', () => {
  it('persist holds, stores and announces', () => {
    createLocalVehicle('Alpha', 'boat');
    const { result } = renderHook(() => useNotifyEndpoints(null));
    const seen = announcements();
    act(() => result.current.persist(MOM));
    expect(result.current.endpoints).toEqual(MOM);
    expect(getItem(NOTIFY_ENDPOINTS_KEY)).toBe(serializeEndpoints(MOM));
    expect(seen).toEqual([1]);
  });

  it('follows a changed stored list and keeps the same object for an unchanged one', () => {
    createLocalVehicle('Alpha', 'boat');
    const { result } = renderHook(() => useNotifyEndpoints(null));
    expect(result.current.endpoints).toEqual([]);
    act(() => {
      setItem(NOTIFY_ENDPOINTS_KEY, serializeEndpoints(MOM));
      dispatchSettingsUpdated({ syncingCloud: true });
    });
    const held = result.current.endpoints;
    expect(held).toEqual(MOM);
    act(() => {
      setItem('lt_vessel_name', 'Renamed');
      dispatchSettingsUpdated();
      emitWindowEvent('role_updated');
    });
    expect(result.current.endpoints).toBe(held);
  });
});
