// The window-event bus: the only way features tell each other that something changed. The
// set of events is closed; each is a plain event on the window, its detail (where it has one)
// riding on the event.

/** The parsed update manifest as its reader announces it. */
export type UpdateManifestDetail = Readonly<Record<string, unknown>>;

/** A Shelly device's freshly read status. */
export interface ShellyStatusDetail {
  deviceId: string;
  status: unknown;
}

/** Every window event with its detail (`undefined`: the event carries none). */
export interface WindowEventDetails {
  settings_updated: undefined;
  role_updated: undefined;
  /** A view key (or an alias of one). */
  navigate_view: string;
  /** The message for the sync error banner. */
  cloud_sync_error: string;
  exit_social_member: undefined;
  federated_signin_resolved: undefined;
  watch_alarm_changed: undefined;
  shelly_status: ShellyStatusDetail;
  voyage_updated: undefined;
  zorv_update_manifest: UpdateManifestDetail;
  /** A device id: its health checks should run again (its settings changed where it is reached). */
  device_recheck: string;
}

export type WindowEventName = keyof WindowEventDetails;

export const WINDOW_EVENTS: readonly WindowEventName[] = Object.freeze([
  'settings_updated',
  'role_updated',
  'navigate_view',
  'cloud_sync_error',
  'exit_social_member',
  'federated_signin_resolved',
  'watch_alarm_changed',
  'shelly_status',
  'voyage_updated',
  'zorv_update_manifest',
  'device_recheck',
]);

type DetailArgs<E extends WindowEventName> = WindowEventDetails[E] extends undefined
  ? []
  : [detail: WindowEventDetails[E]];

declare global {
  interface Window {
    /** True only while a settings_updated caused by cloud data or a vehicle switch is dispatched. */
    __is_syncing_cloud?: boolean;
  }
}

/** Dispatches `name` on the window, synchronously, with its detail. */
export function emitWindowEvent<E extends WindowEventName>(
  name: E,
  ...detail: DetailArgs<E>
): void {
  const event = detail.length > 0 ? new CustomEvent(name, { detail: detail[0] }) : new Event(name);
  window.dispatchEvent(event);
}

/** Calls `handler` with the detail of every `name` event; returns the unsubscribe function. */
export function onWindowEvent<E extends WindowEventName>(
  name: E,
  handler: (detail: WindowEventDetails[E]) => void,
): () => void {
  const listener = (event: Event) => {
    handler((event instanceof CustomEvent ? event.detail : undefined) as WindowEventDetails[E]);
  };
  window.addEventListener(name, listener);
  return () => window.removeEventListener(name, listener);
}

/**
 * Dispatches settings_updated. With `syncingCloud` the window flag `__is_syncing_cloud` is true
 * for exactly the synchronous dispatch (restored however the dispatch ends), so the cloud push
 * does not echo applied data back.
 */
export function dispatchSettingsUpdated({
  syncingCloud = false,
}: { syncingCloud?: boolean } = {}): void {
  // Set either way, so an unflagged dispatch made from inside a flagged one's listener is
  // still seen as a local change.
  const previous = window.__is_syncing_cloud;
  window.__is_syncing_cloud = syncingCloud;
  try {
    emitWindowEvent('settings_updated');
  } finally {
    window.__is_syncing_cloud = previous;
  }
}

/** Whether the settings_updated being handled was caused by cloud data or a vehicle switch. */
export function isSyncingCloud(): boolean {
  return window.__is_syncing_cloud === true;
}
