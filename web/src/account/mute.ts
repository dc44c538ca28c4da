// Muting a shared vehicle: the member's own push destination loses its alert categories (and
// gets them all back on unmute). Only that destination is sent, through the cloud's call for a
// member's own destinations, so a member who may not change the vehicle's settings can mute too
// and nobody else's edit of the list is overwritten.
import type { DocData } from '../core/docs';
import {
  ensurePushEndpoint,
  NOTIFY_ENDPOINTS_KEY,
  parseEndpoints,
  saveOwnEndpoints,
  setMemberChannel,
  type NotifyEndpoint,
} from '../notify/notifyEndpoints';

function storedList(doc: Readonly<DocData> | null | undefined): NotifyEndpoint[] {
  const text = doc?.[NOTIFY_ENDPOINTS_KEY];
  return parseEndpoints(typeof text === 'string' ? text : '');
}

function pushOf(list: readonly NotifyEndpoint[], uid: string): NotifyEndpoint | undefined {
  return list.find((e) => e.channel === 'push' && e.address === uid);
}

/** Whether `uid`'s push destination on the vehicle exists and has no categories. */
export function isPushMuted(doc: Readonly<DocData> | null | undefined, uid: string): boolean {
  const own = pushOf(storedList(doc), uid);
  return own !== undefined && own.categories.length === 0;
}

/** The list with `uid`'s push destination ensured and switched off (`mute`) or on. */
export function withPushMute(
  list: readonly NotifyEndpoint[],
  uid: string,
  mute: boolean,
): NotifyEndpoint[] {
  const ensured = ensurePushEndpoint(list, uid);
  return setMemberChannel(ensured, { uid, channel: 'push', address: uid }, !mute).endpoints;
}

/** Mutes or unmutes vehicle `vid` (its document `doc`) for `uid`; resolves whether it worked. */
export async function setVehicleMute(
  vid: string,
  doc: Readonly<DocData> | null | undefined,
  uid: string,
  mute: boolean,
): Promise<boolean> {
  const list = storedList(doc);
  const saved = await saveOwnEndpoints(vid, uid, withPushMute(list, uid, mute), {
    // An empty list gives every other member a push destination, so muting one member does
    // not leave the list naming only them.
    seedOthers: list.length === 0,
  });
  return saved.ok;
}
