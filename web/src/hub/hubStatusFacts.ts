// How a hub's status reads on screen: what the hub said, or "unknown" for what it left out or
// sent unreadably. One wording for the hub panel and the Hub Service page.
import { STATUS_UNKNOWN_TEXT, type HubStatus } from './hubClient';

export interface HubStatusFacts {
  /** "v2.4.1", or "version unknown". */
  version: string;
  /** "macos-arm64", or "an unknown platform". */
  platform: string;
  /** "reports every 60s", or "reports at an unknown interval". */
  reports: string;
  /** The heartbeat in seconds; null while the hub has not said one. */
  heartbeatSecs: number | null;
}

const text = (v: unknown): string | null => (typeof v === 'string' && v.trim() !== '' ? v : null);

export function hubHeartbeatSecs(status: HubStatus | null | undefined): number | null {
  const secs = status?.heartbeatSecs;
  return typeof secs === 'number' && Number.isFinite(secs) && secs > 0 ? secs : null;
}

export function hubStatusFacts(status: HubStatus | null | undefined): HubStatusFacts {
  const version = text(status?.version);
  const platform = text(status?.platform);
  const secs = hubHeartbeatSecs(status);
  return {
    version: version === null ? `version ${STATUS_UNKNOWN_TEXT}` : `v${version}`,
    platform: platform ?? `an ${STATUS_UNKNOWN_TEXT} platform`,
    reports:
      secs === null ? `reports at an ${STATUS_UNKNOWN_TEXT} interval` : `reports every ${secs}s`,
    heartbeatSecs: secs,
  };
}
