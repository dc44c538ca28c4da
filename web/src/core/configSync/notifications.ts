// Notification sync: whether the notification keys follow the vehicle document, the document
// values parked while they do not, and the vehicles whose local values still need a push.
import { getItem, removeItem, setItem } from '../profileStorage';
import { NOTIF_SYNC_KEYS, type VehicleKey } from './keys';
import { docText, type Doc } from './stored';

type NotifValues = Partial<Record<VehicleKey, string>>;

function readJson<T>(key: string, isValid: (v: unknown) => v is T, empty: () => T): T {
  try {
    const parsed: unknown = JSON.parse(getItem(key) ?? 'null');
    return isValid(parsed) ? parsed : empty();
  } catch {
    return empty();
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function isStringList(v: unknown): v is string[] {
  return Array.isArray(v) && v.every((x) => typeof x === 'string');
}

function ignoreErrors(fn: () => void): void {
  try {
    fn();
  } catch {
    // Storage write errors of notification sync are ignored.
  }
}

function readShadow(): Record<string, unknown> {
  return readJson('lt_notif_shadow', isObject, () => ({}));
}

function readPending(): string[] {
  return readJson('lt_notif_push_pending', isStringList, () => []);
}

/** Any value but "false" lets the notification keys follow the vehicle document. */
export function isNotifSyncEnabled(): boolean {
  return getItem('lt_notif_sync') !== 'false';
}

export function setNotifSyncEnabled(on: boolean): void {
  ignoreErrors(() => setItem('lt_notif_sync', on ? 'true' : 'false'));
}

/** The three notification keys' local values ("" when absent). */
export function getLocalNotifValues(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const key of NOTIF_SYNC_KEYS) out[key] = getItem(key) ?? '';
  return out;
}

/** Parks the document's notification values under `vid`; true when any were present. */
export function parkNotifShadow(vid: string, doc: Doc): boolean {
  const parked: NotifValues = {};
  for (const key of NOTIF_SYNC_KEYS) {
    const v = docText(doc[key]);
    if (v !== undefined) parked[key] = v;
  }
  const any = Object.keys(parked).length > 0;
  ignoreErrors(() => {
    const shadow = readShadow();
    if (any) shadow[vid] = parked;
    else Reflect.deleteProperty(shadow, vid);
    if (Object.keys(shadow).length > 0) setItem('lt_notif_shadow', JSON.stringify(shadow));
    else removeItem('lt_notif_shadow');
  });
  return any;
}

/** The parked cloud values of `vid`, or null. */
export function getNotifShadow(vid: string): Record<string, string> | null {
  const entry = readShadow()[vid];
  if (!isObject(entry)) return null;
  const out: Record<string, string> = {};
  for (const key of NOTIF_SYNC_KEYS) {
    if (typeof entry[key] === 'string') out[key] = entry[key];
  }
  return out;
}

function shadowDifferences(vid: string): [VehicleKey, string][] {
  const shadow = getNotifShadow(vid) ?? {};
  const local = getLocalNotifValues();
  return NOTIF_SYNC_KEYS.filter((k) => shadow[k] !== undefined && shadow[k] !== local[k]).map(
    (k) => [k, shadow[k] as string],
  );
}

/** True when a parked value differs from the local one. */
export function notifShadowDiffers(vid: string): boolean {
  return shadowDifferences(vid).length > 0;
}

/** Copies each differing parked value into its flat key; true when anything changed. */
export function applyNotifShadow(vid: string): boolean {
  const diffs = shadowDifferences(vid);
  for (const [key, value] of diffs) ignoreErrors(() => setItem(key, value));
  return diffs.length > 0;
}

export function addNotifPushPending(vids: readonly string[]): void {
  const list = readPending();
  for (const vid of vids) {
    if (vid && !list.includes(vid)) list.push(vid);
  }
  if (list.length > 0) ignoreErrors(() => setItem('lt_notif_push_pending', JSON.stringify(list)));
}

export function isNotifPushPending(vid: string): boolean {
  return readPending().includes(vid);
}

export function removeNotifPushPending(vid: string): void {
  const list = readPending().filter((v) => v !== vid);
  ignoreErrors(() => {
    if (list.length > 0) setItem('lt_notif_push_pending', JSON.stringify(list));
    else removeItem('lt_notif_push_pending');
  });
}

export function clearNotifPushPending(): void {
  ignoreErrors(() => removeItem('lt_notif_push_pending'));
}

export function clearNotifShadow(): void {
  ignoreErrors(() => removeItem('lt_notif_shadow'));
}
