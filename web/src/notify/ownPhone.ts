// The user's own text-message destination follows the account's number and channel: one made
// before a change in Account details would otherwise keep texting the old number, out of reach
// of the page, and the cloud would refuse the user's later own saves for it.
import { cleanCategories, normalizeAddress, type NotifyEndpoint } from './notifyEndpoints';

export interface OwnPhoneContact {
  mobile: string;
  /** `whatsapp`, else text messages. */
  messaging: 'sms' | 'whatsapp';
  mobileVerified: boolean;
}

const isOwnPhone = (e: NotifyEndpoint, uid: string) =>
  e.memberUid === uid && (e.channel === 'sms' || e.channel === 'whatsapp');

/**
 * `uid`'s own `sms` and `whatsapp` destinations as one, on the contact's channel and number, their
 * categories joined and verified as the contact says; none when the contact has no valid number.
 */
export function alignOwnPhoneDestinations(
  list: readonly NotifyEndpoint[],
  uid: string,
  contact: OwnPhoneContact,
): NotifyEndpoint[] {
  const own = list.filter((e) => isOwnPhone(e, uid));
  if (!uid || own.length === 0) return [...list];
  const channel = contact.messaging === 'whatsapp' ? 'whatsapp' : 'sms';
  const address = normalizeAddress(channel, contact.mobile);
  const first = own[0] as NotifyEndpoint;
  const merged: NotifyEndpoint | null =
    address === null
      ? null
      : {
          ...first,
          id: `${channel}:${address}`,
          channel,
          address,
          categories: cleanCategories(own.flatMap((e) => e.categories)),
          verified: contact.mobileVerified,
          memberUid: uid,
        };
  // Another destination already on that number stays the one entry for it.
  const taken = merged !== null && list.some((e) => !isOwnPhone(e, uid) && e.id === merged.id);
  const out: NotifyEndpoint[] = [];
  for (const e of list) {
    if (e === first) {
      if (merged && !taken) out.push(merged);
    } else if (!isOwnPhone(e, uid)) out.push(e);
  }
  return out;
}
