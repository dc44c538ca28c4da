// How the watch alarms and the event-log entries look on the banner and the Alerts page.
import type { DeviceEventType } from '../alarms/eventLog';
import type { WatchAlarmKind } from '../alarms/watchAlarms';
import { EVENT_ICONS } from '../dashboard';

export interface WatchKindStyle {
  icon: string;
  label: string;
  /** The banner's and the row's background while the alarm is not silenced. */
  color: string;
}

export const WATCH_KIND_STYLES: Readonly<Record<WatchAlarmKind, WatchKindStyle>> = Object.freeze({
  anchor: { icon: '⚓', label: 'Anchor alarm', color: '#7f1d1d' },
  'anchor-warn': { icon: '⚓', label: 'Anchor warning', color: '#92400e' },
  zone: { icon: '🛡️', label: 'Security zone', color: '#7f1d1d' },
  offline: { icon: '📡', label: 'Gateway offline', color: '#92400e' },
});

/** A silenced alarm's row (and the banner, when that row comes first). */
export const SILENCED_COLOR = '#7c2d12';

export interface EventTypeStyle {
  icon: string;
  color: string;
}

// The icons are the dashboard's, so one entry reads the same on both pages.
export const EVENT_TYPE_STYLES: Readonly<Record<DeviceEventType, EventTypeStyle>> = Object.freeze({
  danger: { icon: EVENT_ICONS.danger, color: '#b3271b' },
  warning: { icon: EVENT_ICONS.warning, color: '#8a5300' },
  success: { icon: EVENT_ICONS.success, color: '#0b7a4c' },
  info: { icon: EVENT_ICONS.info, color: 'var(--text-secondary)' },
});

/** A logged entry of a type no writer should have used reads as `info`. */
export function eventTypeStyle(type: unknown): EventTypeStyle {
  return typeof type === 'string' && Object.hasOwn(EVENT_TYPE_STYLES, type)
    ? EVENT_TYPE_STYLES[type as DeviceEventType]
    : EVENT_TYPE_STYLES.info;
}
