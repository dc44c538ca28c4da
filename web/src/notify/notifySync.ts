// Members' notification settings side by side: every member keeps their own destinations in the
// vehicle's one list, so a computer's values are never written over the document whole. What
// this computer changed since it last agreed with the document (its base) is laid over what the
// document holds now, destination by destination and timing by timing.
import { docText, getLocalNotifValues, NOTIF_SYNC_KEYS } from '../core/configSync';
import { transactDocument, type DocData } from '../core/docs';
import { getItem, removeItem, setItem } from '../core/profileStorage';
import {
  getActiveVehicleId,
  getVehiclesMap,
  saveVehiclesMap,
  syncRootToActiveVehicle,
} from '../core/VehicleManager';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import {
  NOTIFY_ENDPOINTS_KEY,
  parseEndpoints,
  saveOwnEndpoints,
  serializeEndpoints,
  type NotifyEndpoint,
} from './notifyEndpoints';
import { OFFLINE_DEVICE_KEY, OFFLINE_HUB_KEY } from './offlineAlerts';

export const NOTIF_BASE_KEY = 'lt_notif_base';
const TIMING_KEYS = [OFFLINE_HUB_KEY, OFFLINE_DEVICE_KEY] as const;

/** The three notification values as text, as the profile and the document hold them. */
export type NotifValues = Record<string, string>;

const entryText = (e: NotifyEndpoint | undefined): string | null =>
  e ? serializeEndpoints([e]) : null;

/**
 * `base` with this computer's changes since it (`mine`) laid over `theirs`. Each id added,
 * changed or removed in `mine` since `base` is taken as `mine` has it, every other as `theirs`
 * holds it; `theirs`' order is kept and new ones are appended. A second webhook is dropped, as
 * adding one would refuse it.
 */
export function mergeEndpointLists(
  base: readonly NotifyEndpoint[],
  mine: readonly NotifyEndpoint[],
  theirs: readonly NotifyEndpoint[],
): NotifyEndpoint[] {
  const byId = (list: readonly NotifyEndpoint[]) => new Map(list.map((e) => [e.id, e]));
  const baseById = byId(base);
  const mineById = byId(mine);
  const changedHere = (id: string) => entryText(baseById.get(id)) !== entryText(mineById.get(id));
  const out: NotifyEndpoint[] = [];
  for (const e of theirs) {
    if (!changedHere(e.id)) out.push(e);
    else if (mineById.has(e.id)) out.push(mineById.get(e.id) as NotifyEndpoint);
  }
  const held = new Set(theirs.map((e) => e.id));
  for (const e of mine) if (!held.has(e.id) && changedHere(e.id)) out.push(e);
  let webhook = false;
  return out.filter((e) => {
    if (e.channel !== 'webhook') return true;
    if (webhook) return false;
    webhook = true;
    return true;
  });
}

/** The merged values: the list by destination, each timing by whether it changed here. */
export function mergeNotifValues(
  base: NotifValues | null,
  mine: NotifValues,
  theirs: NotifValues,
): NotifValues {
  // Without a base nothing is known to have changed here: the document's values are taken.
  if (base === null) return { ...mine, ...theirs };
  const out: NotifValues = {};
  const list = mergeEndpointLists(
    parseEndpoints(base[NOTIFY_ENDPOINTS_KEY]),
    parseEndpoints(mine[NOTIFY_ENDPOINTS_KEY]),
    parseEndpoints(theirs[NOTIFY_ENDPOINTS_KEY]),
  );
  const text = serializeEndpoints(list);
  // The document's own text when the content is the same, so an equal list never reads as new.
  const theirsText = theirs[NOTIFY_ENDPOINTS_KEY];
  out[NOTIFY_ENDPOINTS_KEY] =
    theirsText !== undefined && serializeEndpoints(parseEndpoints(theirsText)) === text
      ? theirsText
      : text;
  for (const key of TIMING_KEYS) {
    const changed = (mine[key] ?? '') !== (base[key] ?? '');
    out[key] = (changed ? mine[key] : theirs[key]) ?? '';
  }
  return out;
}

/** The destinations whose change since `base` is `uid`'s own business, or the others'. */
export function ownChanged(base: NotifValues | null, mine: NotifValues, uid: string): boolean {
  const pick = (v: NotifValues | null) =>
    serializeEndpoints(
      parseEndpoints(v?.[NOTIFY_ENDPOINTS_KEY]).filter((e) => e.memberUid === uid),
    );
  return pick(base) !== pick(mine);
}

export function othersChanged(base: NotifValues | null, mine: NotifValues, uid: string): boolean {
  const pick = (v: NotifValues | null) =>
    serializeEndpoints(
      parseEndpoints(v?.[NOTIFY_ENDPOINTS_KEY]).filter((e) => e.memberUid !== uid),
    );
  return pick(base) !== pick(mine);
}

function readBases(): Record<string, NotifValues> {
  try {
    const parsed: unknown = JSON.parse(getItem(NOTIF_BASE_KEY) ?? '{}');
    return parsed && typeof parsed === 'object' && !Array.isArray(parsed)
      ? (parsed as Record<string, NotifValues>)
      : {};
  } catch {
    return {};
  }
}

/** The values this computer last applied from `vid`'s document or wrote to it; null if none. */
export function getNotifBase(vid: string): NotifValues | null {
  const entry = readBases()[vid];
  if (!entry || typeof entry !== 'object') return null;
  const out: NotifValues = {};
  for (const [k, v] of Object.entries(entry)) if (typeof v === 'string') out[k] = v;
  return out;
}

export function setNotifBase(vid: string, values: NotifValues | null): void {
  const bases = readBases();
  if (values) bases[vid] = { ...values };
  else Reflect.deleteProperty(bases, vid);
  try {
    if (Object.keys(bases).length > 0) setItem(NOTIF_BASE_KEY, JSON.stringify(bases));
    else removeItem(NOTIF_BASE_KEY);
  } catch {
    // A lost base only makes the next document apply as it comes.
  }
}

/** The document's three values; a value it lacks is taken from `fallback`. */
export function docNotifValues(doc: DocData | null, fallback: NotifValues = {}): NotifValues {
  const out: NotifValues = {};
  for (const key of NOTIF_SYNC_KEYS) {
    const v = docText(doc?.[key]) ?? fallback[key];
    if (v !== undefined) out[key] = v;
  }
  return out;
}

const sameValues = (a: NotifValues, b: NotifValues) =>
  NOTIF_SYNC_KEYS.every((k) => (a[k] ?? '') === (b[k] ?? ''));

/** `vid`'s local values: the flat keys while it is active, else its entry in the store. */
function localValuesOf(vid: string): NotifValues {
  if (getActiveVehicleId() === vid) return getLocalNotifValues();
  const config = getVehiclesMap()[vid]?.config ?? {};
  const out: NotifValues = {};
  for (const key of NOTIF_SYNC_KEYS) {
    const v = config[key];
    out[key] = typeof v === 'string' ? v : '';
  }
  return out;
}

function storeLocalValues(vid: string, values: NotifValues): void {
  if (getActiveVehicleId() === vid) {
    for (const key of NOTIF_SYNC_KEYS) setItem(key, values[key] ?? '');
    syncRootToActiveVehicle();
    dispatchSettingsUpdated({ syncingCloud: true });
    return;
  }
  const map = getVehiclesMap();
  const entry = map[vid];
  if (!entry) return;
  entry.config = { ...entry.config, ...values };
  saveVehiclesMap(map);
}

/**
 * A document of the active vehicle `vid` arrives: the values to hold locally (the merge of the
 * base, the local values and the document's), and whether they still differ from the
 * document's, so a push must follow. The base becomes the document's values.
 */
export function notifValuesToApply(
  vid: string,
  doc: DocData,
): { values: NotifValues; pushNeeded: boolean } {
  const local = getLocalNotifValues();
  const base = getNotifBase(vid);
  // A value the document lacks has not moved since the base: taking this computer's for it
  // would make an unsent local change the base, and it would never be sent.
  const theirs = docNotifValues(doc, { ...local, ...base });
  const values = mergeNotifValues(base, local, theirs);
  setNotifBase(vid, theirs);
  return { values, pushNeeded: !sameValues(values, theirs) };
}

export interface NotifPusher {
  uid: string;
  /** Owner or co-owner: may write the list of other people's destinations. */
  fullAdmin: boolean;
}

export type NotifPushResult = { ok: true } | { ok: false; error: string };

/**
 * Sends this computer's notification changes since the base of `vid`: the user's own
 * destinations through the cloud's own-destinations call (any member may), the other
 * destinations (full administrators only) and the timings in one transaction on the document,
 * merged with what it holds. The base then becomes the document, and the local values the
 * document with any edit made meanwhile laid over it.
 */
function changesToSend(base: NotifValues | null, snapshot: NotifValues, p: NotifPusher) {
  return {
    own: ownChanged(base, snapshot, p.uid),
    list: p.fullAdmin && othersChanged(base, snapshot, p.uid),
    timings: [OFFLINE_HUB_KEY, OFFLINE_DEVICE_KEY].filter(
      (k) => (snapshot[k] ?? '') !== (base?.[k] ?? ''),
    ),
  };
}

/** Whether `vid` has notification changes since its base that `pusher` would send. */
export function hasNotifChanges(vid: string, pusher: NotifPusher): boolean {
  const c = changesToSend(getNotifBase(vid), localValuesOf(vid), pusher);
  return c.own || c.list || c.timings.length > 0;
}

export async function pushNotifValues(vid: string, pusher: NotifPusher): Promise<NotifPushResult> {
  const { uid } = pusher;
  const snapshot = localValuesOf(vid);
  const base = getNotifBase(vid);
  const mine = parseEndpoints(snapshot[NOTIFY_ENDPOINTS_KEY]);
  const { own, list: writeList, timings } = changesToSend(base, snapshot, pusher);
  if (!own && !writeList && timings.length === 0) return { ok: true };
  if (own) {
    const saved = await saveOwnEndpoints(vid, uid, mine, { store: false });
    if (!saved.ok) return { ok: false, error: saved.error };
  }
  const others = (list: readonly NotifyEndpoint[]) => list.filter((e) => e.memberUid !== uid);
  let doc: DocData | null;
  try {
    doc = await transactDocument(['vehicles', vid], (data) => {
      // A document that is not there is not made here: the vehicle's own push creates it.
      if (data === null) return null;
      const patch: DocData = {};
      if (writeList) {
        const theirs = parseEndpoints(docText(data[NOTIFY_ENDPOINTS_KEY]));
        const merged = mergeEndpointLists(
          others(parseEndpoints(base?.[NOTIFY_ENDPOINTS_KEY])),
          others(mine),
          theirs,
        );
        const text = serializeEndpoints(merged);
        if (text !== serializeEndpoints(theirs)) patch[NOTIFY_ENDPOINTS_KEY] = text;
      }
      for (const k of timings) {
        if (docText(data[k]) !== snapshot[k]) patch[k] = snapshot[k] ?? '';
      }
      return Object.keys(patch).length > 0 ? patch : null;
    });
  } catch (e) {
    return { ok: false, error: e instanceof Error ? e.message : String(e) };
  }
  if (doc === null) return { ok: true };
  const now = localValuesOf(vid);
  // What the document lacks was not sent (a changed value is always written), so it stands as
  // the snapshot had it; an edit made meanwhile stays a change to send.
  const theirs = docNotifValues(doc, snapshot);
  setNotifBase(vid, theirs);
  const merged = mergeNotifValues(snapshot, now, theirs);
  if (!sameValues(merged, now)) storeLocalValues(vid, merged);
  return { ok: true };
}
