// What a hub's last status read says in one line, for the views that summarise the hub (the
// dashboard's tile, the Connectivity page's hub row): the same answer the hub's panel reads.
import type { HubStatusResult } from './hubClient';

export const HUB_CHECKING_TEXT = 'Checking…';
export const HUB_ANSWERING_TEXT = 'Answering';
export const HUB_SILENT_TEXT = 'Not answering right now';

export interface HubStatusView {
  /** none before the first read, ok while it answers, warn when it does not. */
  level: 'none' | 'ok' | 'warn';
  title: string;
  line: string;
}

export function hubStatusView(reading: HubStatusResult | null): HubStatusView {
  if (reading === null) return { level: 'none', title: HUB_CHECKING_TEXT, line: '' };
  if (!reading.reachable) return { level: 'warn', title: HUB_SILENT_TEXT, line: reading.error };
  // A hub may answer without a readable status: it answers, its details are unknown.
  const status = reading.status as Partial<Record<string, unknown>> | null;
  const version = typeof status?.version === 'string' ? `v${status.version}` : '';
  const paused = status?.enabled === false ? 'reporting paused' : '';
  return {
    level: 'ok',
    title: HUB_ANSWERING_TEXT,
    line: [version, paused].filter((t) => t !== '').join(' · '),
  };
}
