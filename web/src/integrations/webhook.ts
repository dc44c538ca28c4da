// The vehicle's integration webhook as one more notification destination: found in the list,
// added with every alert category, and shown to people who may not see its address.
import {
  addEndpoint,
  ALERT_CATEGORY_KEYS,
  validateWebhookUrl,
  type NotifyEndpoint,
} from '../notify/notifyEndpoints';
import { webhookFormatLabel, type WebhookFormat } from './webhookFormats';

export const PUBLIC_HTTPS_TEXT =
  'Needs a public https:// address — a private or local address is unreachable from the cloud, and http would send your alerts in the clear.';

export function findWebhook(list: readonly NotifyEndpoint[]): NotifyEndpoint | undefined {
  return list.find((e) => e.channel === 'webhook');
}

export type WebhookSave = { endpoints: NotifyEndpoint[] } | { error: string };

/** The list with the typed address added as the webhook, or why it cannot be. */
export function addWebhook(
  list: readonly NotifyEndpoint[],
  typed: string,
  template: WebhookFormat,
): WebhookSave {
  const address = validateWebhookUrl(typed);
  if (address === null) return { error: PUBLIC_HTTPS_TEXT };
  const added = addEndpoint(list, {
    channel: 'webhook',
    address,
    label: webhookFormatLabel(template),
    categories: ALERT_CATEGORY_KEYS,
    verified: true,
    template,
  });
  return added.error ? { error: added.error } : { endpoints: added.endpoints };
}

/**
 * The address as a member who does not manage the vehicle sees it: several formats carry their
 * credential in the path, so only the scheme and host are shown.
 */
export function redactedAddress(address: string): string {
  try {
    const url = new URL(address);
    return `${url.protocol}//${url.host}/…`;
  } catch {
    return '…';
  }
}
