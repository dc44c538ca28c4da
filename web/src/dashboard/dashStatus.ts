// What the dashboard says about its tiles: the Shelly roles' looks, the level words of the status
// list, the event icons and the hero's status chip.
import {
  mergeLiveIssues,
  type DeviceEventType,
  type LiveIssue,
  type MergedEvent,
} from '../alarms/eventLog';

export type TileLevel = 'none' | 'ok' | 'warn' | 'crit';

export interface DashRole {
  icon: string;
  color: string;
  /** The category a tile click opens. */
  category: string;
  rank: number;
}

export const DASH_SHELLY_ROLES: Readonly<Record<string, DashRole>> = Object.freeze({
  'Flood Sensor': { icon: '🚨', color: '#3b82f6', category: 'high_water', rank: 1 },
  'Low Power Sensor': { icon: '🔋', color: '#0b7a4c', category: 'batteries', rank: 2 },
  'High Power Sensor': { icon: '⚡', color: '#f59e0b', category: 'shore_power', rank: 3 },
  'Environmental Sensor': { icon: '🌡️', color: '#a78bfa', category: 'environment', rank: 4 },
  Switch: { icon: '📟', color: '#64748b', category: 'batteries', rank: 5 },
});

/** A role the table does not name sorts after every named one. */
export function dashRole(role: unknown): DashRole | null {
  return typeof role === 'string' && Object.hasOwn(DASH_SHELLY_ROLES, role)
    ? (DASH_SHELLY_ROLES[role] as DashRole)
    : null;
}

export const LEVEL_WORDS: Readonly<Record<TileLevel, { text: string; color: string }>> =
  Object.freeze({
    ok: { text: 'Normal', color: '#0b7a4c' },
    warn: { text: 'Attention', color: '#8a5300' },
    crit: { text: 'Alert', color: '#b3271b' },
    none: { text: 'No data', color: '#64748b' },
  });

export const EVENT_ICONS: Readonly<Record<DeviceEventType, string>> = Object.freeze({
  danger: '🚨',
  warning: '⚠️',
  success: '✅',
  info: 'ℹ️',
});

export function eventIcon(type: unknown): string {
  return typeof type === 'string' && Object.hasOwn(EVENT_ICONS, type)
    ? EVENT_ICONS[type as DeviceEventType]
    : EVENT_ICONS.info;
}

export interface TileState {
  id: string;
  name: string;
  level: TileLevel;
}

export interface DashCounts {
  attention: number;
  active: number;
  /** Tiles with no reading yet: the chip cannot call those normal. */
  unknown: number;
  /** Tiles in all. */
  total: number;
}

/**
 * Attention counts each device once: a `crit` tile is a live row and hides its own device's
 * logged issue, as on the Alerts page (a wet sensor is both a red tile and a `danger` entry).
 */
export function dashboardCounts(
  tiles: readonly TileState[],
  issues: readonly MergedEvent[],
): DashCounts {
  const live: LiveIssue[] = tiles
    .filter((t) => t.level === 'crit')
    .map((t) => ({ deviceId: t.id, deviceName: t.name, message: '' }));
  return {
    attention: mergeLiveIssues(live, issues).length,
    active: tiles.filter((t) => t.level === 'warn').length,
    unknown: tiles.filter((t) => t.level === 'none').length,
    total: tiles.length,
  };
}

/** "All systems normal" only when every tile has a reading and none needs anything. */
export function chipText({ attention, active, unknown, total }: DashCounts): string {
  if (attention === 1) return '1 needs attention';
  if (attention > 1) return `${attention} need attention`;
  if (total === 0) return 'No systems to watch';
  if (unknown > 0) return `No data from ${unknown} of ${total}`;
  return active > 0 ? `Normal · ${active} active` : 'All systems normal';
}

export function chipLabel(counts: DashCounts): string {
  const { attention, active, unknown, total } = counts;
  if (attention > 0) return `Open alerts — ${attention} need attention`;
  if (total === 0 || unknown > 0) return `Open alerts — ${chipText(counts).toLowerCase()}`;
  return active > 0 ? `Open alerts — ${active} active` : 'Open alerts — all systems normal';
}

/** The chip's colour class: red with attention, green only when all is known and normal. */
export function chipTone({ attention, unknown, total }: DashCounts): string {
  if (attention > 0) return 'status-alert';
  return total === 0 || unknown > 0 ? 'status-unknown' : 'status-ok';
}
