// Each vehicle's tile layout (`lt_dash_layout`: vid -> {order, hidden}) and the tiles' natural
// order. Hidden tiles keep their slots, so showing one again puts it back where it was.
import { profileStore, type ProfileStore } from '../alarms/storage';
import type { DeviceRecord } from '../core/VehicleManager';
import { dashRole, type TileLevel } from './dashStatus';

export const DASH_LAYOUT_KEY = 'lt_dash_layout';

export interface DashLayout {
  order: string[];
  hidden: string[];
}

export const emptyLayout = (): DashLayout => ({ order: [], hidden: [] });

const texts = (v: unknown): string[] =>
  Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : [];

function readAll(storage: ProfileStore): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(DASH_LAYOUT_KEY) ?? '{}');
    return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
      ? (parsed as Record<string, unknown>)
      : {};
  } catch {
    return {};
  }
}

function writeAll(all: Record<string, unknown>, storage: ProfileStore): void {
  try {
    storage.setItem(DASH_LAYOUT_KEY, JSON.stringify(all));
  } catch {
    // A full profile: the layout holds until the page is left.
  }
}

export function loadDashLayout(vid: string, storage: ProfileStore = profileStore): DashLayout {
  const entry = readAll(storage)[vid];
  if (typeof entry !== 'object' || entry === null) return emptyLayout();
  const e = entry as Record<string, unknown>;
  return { order: texts(e.order), hidden: texts(e.hidden) };
}

export function saveDashLayout(
  vid: string,
  layout: DashLayout,
  storage: ProfileStore = profileStore,
): void {
  writeAll({ ...readAll(storage), [vid]: layout }, storage);
}

export function removeDashLayout(vid: string, storage: ProfileStore = profileStore): void {
  const all = readAll(storage);
  if (!Object.hasOwn(all, vid)) return;
  writeAll(Object.fromEntries(Object.entries(all).filter(([k]) => k !== vid)), storage);
}

/** The layout's current ids in its order, then every other tile in natural order. */
export function resolveTileOrder(tileIds: readonly string[], layout: DashLayout): string[] {
  const current = new Set(tileIds);
  const out: string[] = [];
  const seen = new Set<string>();
  for (const id of [...layout.order, ...tileIds]) {
    if (!current.has(id) || seen.has(id)) continue;
    seen.add(id);
    out.push(id);
  }
  return out;
}

export function visibleTileIds(tileIds: readonly string[], layout: DashLayout): string[] {
  const hidden = new Set(layout.hidden);
  return resolveTileOrder(tileIds, layout).filter((id) => !hidden.has(id));
}

/** Swaps `id` with its visible neighbour in `step`'s direction; hidden ids keep their slots. */
export function moveTile(
  id: string,
  step: -1 | 1,
  tileIds: readonly string[],
  layout: DashLayout,
): DashLayout {
  const hidden = new Set(layout.hidden);
  const resolved = resolveTileOrder(tileIds, layout);
  const visible = resolved.filter((x) => !hidden.has(x));
  const i = visible.indexOf(id);
  const j = i + step;
  if (i < 0 || j < 0 || j >= visible.length) return layout;
  [visible[i], visible[j]] = [visible[j] as string, visible[i] as string];
  let k = 0;
  const order = resolved.map((x) => (hidden.has(x) ? x : (visible[k++] as string)));
  return { order, hidden: [...layout.hidden] };
}

export function toggleHidden(id: string, layout: DashLayout): DashLayout {
  const hidden = layout.hidden.includes(id)
    ? layout.hidden.filter((x) => x !== id)
    : [...layout.hidden, id];
  return { order: [...layout.order], hidden };
}

const LEVEL_RANK: Readonly<Record<TileLevel, number>> = { crit: 0, warn: 1, ok: 2, none: 3 };

/**
 * Valves first; then the enabled Shelly sensors, worst level first and by role within a level;
 * then the enabled network devices. The sort is stable, so equal tiles keep the store's order.
 */
export function naturalTileOrder(
  devices: readonly DeviceRecord[],
  levels: Readonly<Record<string, TileLevel>>,
): DeviceRecord[] {
  const enabled = (d: DeviceRecord) => d.enabled !== false;
  const rank = (d: DeviceRecord) => dashRole(d.role)?.rank ?? 99;
  const level = (d: DeviceRecord) => LEVEL_RANK[levels[d.id] ?? 'none'];
  const shelly = devices
    .filter((d) => d.type === 'shelly_sensor' && enabled(d))
    .sort((a, b) => level(a) - level(b) || rank(a) - rank(b));
  return [
    ...devices.filter((d) => d.type === 'linktap_valve'),
    ...shelly,
    ...devices.filter((d) => d.type === 'network_device' && enabled(d)),
  ];
}
