import { afterEach, describe, expect, it } from 'vitest';
import {
  dispatchSettingsUpdated,
  emitWindowEvent,
  isSyncingCloud,
  onWindowEvent,
} from './windowEvents';

const cleanups: (() => void)[] = [];
afterEach(() => {
  while (cleanups.length) cleanups.pop()?.();
});

function listen(...args: Parameters<typeof onWindowEvent>): void {
  cleanups.push(onWindowEvent(...args));
}

// A listener that throws is reported on the window, not to the dispatcher; keep it off the
// console and count it.
function catchListenerErrors(): { count: number } {
  const seen = { count: 0 };
  const onError = (e: ErrorEvent) => {
    seen.count++;
    e.preventDefault();
  };
  window.addEventListener('error', onError);
  cleanups.push(() => window.removeEventListener('error', onError));
  return seen;
}

describe('window events', () => {
  it.each([
    ['flagged', true],
    ['unflagged', false],
  ])('a %s settings_updated dispatch is seen as such, and the flag is off after', (_n, flagged) => {
    const seen: boolean[] = [];
    listen('settings_updated', () => seen.push(isSyncingCloud()));
    dispatchSettingsUpdated({ syncingCloud: flagged });
    expect(seen).toEqual([flagged]);
    expect(isSyncingCloud()).toBe(false);
  });

  it('the flag holds for every listener and is restored when a listener throws', () => {
    const errors = catchListenerErrors();
    const seen: boolean[] = [];
    listen('settings_updated', () => {
      seen.push(isSyncingCloud());
      throw new Error('listener failed');
    });
    listen('settings_updated', () => seen.push(isSyncingCloud()));
    dispatchSettingsUpdated({ syncingCloud: true });
    expect(seen).toEqual([true, true]);
    expect(errors.count).toBe(1);
    expect(isSyncingCloud()).toBe(false);
  });

  it('an unflagged dispatch made by a listener of a flagged one is a local change', () => {
    const seen: string[] = [];
    let nested = false;
    listen('settings_updated', () => {
      seen.push(`${nested ? 'inner' : 'outer'}:${isSyncingCloud()}`);
      if (!nested) {
        nested = true;
        dispatchSettingsUpdated();
        seen.push(`outer again:${isSyncingCloud()}`);
      }
    });
    dispatchSettingsUpdated({ syncingCloud: true });
    expect(seen).toEqual(['outer:true', 'inner:false', 'outer again:true']);
    expect(isSyncingCloud()).toBe(false);
  });

  it('delivers the detail and stops after unsubscribe', () => {
    const views: string[] = [];
    const statuses: unknown[] = [];
    const off = onWindowEvent('navigate_view', (view) => views.push(view));
    listen('shelly_status', (d) => statuses.push(d));
    emitWindowEvent('navigate_view', 'trip-settings');
    emitWindowEvent('shelly_status', { deviceId: 'shellyplus1-a8032ab', status: { sys: {} } });
    off();
    emitWindowEvent('navigate_view', 'friends');
    expect(views).toEqual(['trip-settings']);
    expect(statuses).toEqual([{ deviceId: 'shellyplus1-a8032ab', status: { sys: {} } }]);
  });

  it('events are plain window events that other code can hear', () => {
    const heard: string[] = [];
    const plain = (e: Event) => heard.push(`${e.type}:${String((e as CustomEvent).detail)}`);
    window.addEventListener('cloud_sync_error', plain);
    window.addEventListener('role_updated', plain);
    cleanups.push(() => window.removeEventListener('cloud_sync_error', plain));
    cleanups.push(() => window.removeEventListener('role_updated', plain));
    emitWindowEvent('cloud_sync_error', 'Account sync failed: offline');
    emitWindowEvent('role_updated');
    expect(heard).toEqual([
      'cloud_sync_error:Account sync failed: offline',
      'role_updated:undefined',
    ]);
  });
});
