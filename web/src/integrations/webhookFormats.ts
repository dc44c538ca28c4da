// The formats the cloud can post a vehicle's webhook in, with their labels, in the selector's
// order. The kinds themselves belong to the destination list.
import { WEBHOOK_KIND_LABELS, WEBHOOK_KINDS, type WebhookKind } from '../notify/notifyEndpoints';

export type WebhookFormat = WebhookKind;

export const WEBHOOK_FORMATS: readonly { template: WebhookFormat; label: string }[] = Object.freeze(
  WEBHOOK_KINDS.map((template) => ({ template, label: WEBHOOK_KIND_LABELS[template] })),
);

/** The label of a stored `template`; an absent or unknown one is the generic format. */
export function webhookFormatLabel(template: string | undefined): string {
  return WEBHOOK_FORMATS.find((f) => f.template === template)?.label ?? WEBHOOK_KIND_LABELS.generic;
}
