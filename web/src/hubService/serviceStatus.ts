// What the Hub Service page reads and how it words it: the service manager's status (with the
// record it stands in for outside the desktop shell or when the call fails), the hub as this
// computer sees it, and the hub's log as the page lists it.
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import {
  hubStatusSafe,
  localHubPresence,
  type HubPresence,
  type HubStatusResult,
} from '../hub/hubClient';

/** The service manager's status record, as `hub_service_status` answers it. */
export interface HubServiceStatus {
  supported: boolean;
  installed: boolean;
  running: boolean;
  auto_start: boolean;
  auto_start_note: string;
  auto_start_off_blocked: string;
  start_blocked: string;
  detail: string;
  /** Whether installing, starting or removing raises an administrator prompt. */
  admin_prompt: boolean;
}

export const NEEDS_DESKTOP_TEXT = 'The background service needs the desktop app.';
export const NO_LOCAL_HUB_TEXT = 'No hub is answering on this computer.';
export const NO_STATUS_TEXT = 'The hub answered without its status.';
export const LOG_LIMIT = 200;

function fallback(detail: string): HubServiceStatus {
  return {
    supported: false,
    installed: false,
    running: false,
    auto_start: false,
    auto_start_note: '',
    auto_start_off_blocked: '',
    start_blocked: '',
    detail,
    admin_prompt: false,
  };
}

const bool = (v: unknown) => v === true;
const text = (v: unknown) => (typeof v === 'string' ? v : '');

/** The service status; never fails (outside the shell, or on a failed call, the fallback). */
export async function readServiceStatus(): Promise<HubServiceStatus> {
  if (!isNativeShell()) return fallback(NEEDS_DESKTOP_TEXT);
  try {
    const s = (await invokeNative<Record<string, unknown> | null>('hub_service_status')) ?? {};
    return {
      supported: bool(s.supported),
      installed: bool(s.installed),
      running: bool(s.running),
      auto_start: bool(s.auto_start),
      auto_start_note: text(s.auto_start_note),
      auto_start_off_blocked: text(s.auto_start_off_blocked),
      start_blocked: text(s.start_blocked),
      detail: text(s.detail),
      admin_prompt: bool(s.admin_prompt),
    };
  } catch (e) {
    return fallback(nativeErrorText(e));
  }
}

export interface LocalHub {
  presence: HubPresence;
  hub: HubStatusResult;
}

/** The hub on this computer: its ping, and its keyed status when it answers at all. */
export async function readLocalHub(): Promise<LocalHub> {
  const presence = await localHubPresence();
  if (!presence.present) return { presence, hub: { reachable: false, error: NO_LOCAL_HUB_TEXT } };
  return { presence, hub: await hubStatusSafe() };
}

/** The log's lines newest first, blank lines dropped, at most `LOG_LIMIT`. */
export function logLines(raw: string): string[] {
  return raw
    .split('\n')
    .map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line))
    .filter((line) => line.trim() !== '')
    .reverse()
    .slice(0, LOG_LIMIT);
}
