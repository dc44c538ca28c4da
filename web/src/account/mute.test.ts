import { describe, expect, it } from 'vitest';
import {
  ALERT_CATEGORY_KEYS,
  ensurePushEndpoint,
  serializeEndpoints,
} from '../notify/notifyEndpoints';
import { isPushMuted, withPushMute } from './mute';

const ME = 'me-uid';
const OTHER = 'other-uid';

describe('mute', () => {
  it('switches only the member’s own push destination, adding it when missing', () => {
    const others = ensurePushEndpoint([], OTHER);
    const muted = withPushMute(others, ME, true);
    expect(muted.map((e) => [e.address, e.categories.length])).toEqual([
      [OTHER, ALERT_CATEGORY_KEYS.length],
      [ME, 0],
    ]);
    const unmuted = withPushMute(muted, ME, false);
    expect(unmuted.find((e) => e.address === ME)?.categories).toEqual([...ALERT_CATEGORY_KEYS]);
    expect(unmuted[0]).toEqual(others[0]);
  });

  it('reads muted only for an own push destination without categories', () => {
    const doc = (list: ReturnType<typeof withPushMute>) => ({
      sh_notify_endpoints: serializeEndpoints(list),
    });
    expect(isPushMuted(doc(withPushMute([], ME, true)), ME)).toBe(true);
    expect(isPushMuted(doc(withPushMute([], ME, false)), ME)).toBe(false);
    expect(isPushMuted(doc(withPushMute([], OTHER, true)), ME)).toBe(false);
    expect(isPushMuted({ sh_notify_endpoints: 'garbage' }, ME)).toBe(false);
    expect(isPushMuted(null, ME)).toBe(false);
  });
});
