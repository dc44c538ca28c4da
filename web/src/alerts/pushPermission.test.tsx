// The push side on the desktop: nothing asked, and the push-denied banner as it would behave
// in a phone build, with the platform's state forced.
import { cleanup, fireEvent, render, renderHook, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { notificationsOffText } from '../bridge/platform';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { serializeEndpoints, type NotifyEndpoint } from '../notify/notifyEndpoints';
import { PushDeniedBanner } from './PushDeniedBanner';
import {
  PUSH_DENIED_DISMISSED_KEY,
  pushDeniedVisible,
  usePushPermission,
  usePushRegistration,
  type PushDeniedInput,
} from './pushPermission';

const { shell } = setupProfile();
afterEach(cleanup);

const UID = 'u-skipper';
const push = (over: Partial<NotifyEndpoint> = {}): NotifyEndpoint => ({
  id: `push:${UID}`,
  channel: 'push',
  address: UID,
  label: 'Me',
  categories: ['flood', 'battery'],
  verified: true,
  memberUid: UID,
  ...over,
});

describe('on the desktop', () => {
  it('the permission is unsupported and nothing asks the shell about notifications', () => {
    const { result } = renderHook(() => {
      usePushRegistration();
      return usePushPermission();
    });
    expect(result.current).toBe('unsupported');
    expect(shell.calls.filter((c) => c.cmd.includes('notification'))).toEqual([]);
  });
});

describe('pushDeniedVisible', () => {
  const base: PushDeniedInput = {
    state: 'denied',
    endpoints: [push()],
    uid: UID,
    dismissed: false,
  };
  it.each<[string, Partial<PushDeniedInput>, boolean]>([
    ['denied, an own push with categories, not dismissed', {}, true],
    ['dismissed', { dismissed: true }, false],
    ['an own push of []', { endpoints: [push({ categories: [] })] }, false],
    ['unsupported', { state: 'unsupported' }, false],
    ['granted', { state: 'granted' }, false],
    ["someone else's push", { endpoints: [push({ memberUid: 'u-mate' })] }, false],
    ['an own e-mail only', { endpoints: [push({ channel: 'email', id: 'email:x' })] }, false],
    ['nobody signed in', { uid: null }, false],
  ])('%s: %s', (_, over, want) => {
    expect(pushDeniedVisible({ ...base, ...over })).toBe(want);
  });
});

describe('the push-denied banner', () => {
  it('with a forced denied state shows the icon and the text; ✕ stores the dismissal', () => {
    setItem('sh_notify_endpoints', serializeEndpoints([push()]));
    render(<PushDeniedBanner uid={UID} permission="denied" />);
    expect(screen.getByText('🔕')).toBeTruthy();
    expect(screen.getByText(notificationsOffText())).toBeTruthy();
    // No iOS here: no settings button.
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['✕']);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(getItem(PUSH_DENIED_DISMISSED_KEY)).toBe('1');
    expect(screen.queryByText('🔕')).toBeNull();
  });

  it('stays away on the desktop, and a granted state removes the dismissal', () => {
    setItem('sh_notify_endpoints', serializeEndpoints([push()]));
    const { container, rerender } = render(<PushDeniedBanner uid={UID} />);
    expect(container.innerHTML).toBe('');
    setItem(PUSH_DENIED_DISMISSED_KEY, '1');
    rerender(<PushDeniedBanner uid={UID} permission="denied" />);
    expect(container.innerHTML).toBe('');
    rerender(<PushDeniedBanner uid={UID} permission="granted" />);
    expect(getItem(PUSH_DENIED_DISMISSED_KEY)).toBeNull();
    rerender(<PushDeniedBanner uid={UID} permission="denied" />);
    expect(screen.getByText('🔕')).toBeTruthy();
  });
});
