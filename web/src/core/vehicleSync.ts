// The sync between the local profile and the signed-in user's vehicle documents, as plain
// logic that the CloudConfigSync component feeds with its subscriptions' answers:
//
// - the cloud vehicle list goes into the local store, the start-up choice picks the active
//   vehicle once per sign-in, and vehicles the user may no longer see are pruned;
// - the active vehicle's document sets the user's role on it, is synced once when it first
//   arrives, and is then applied whenever it differs (at once on a new server version, and
//   every 12 s), except while a local push is pending or under way; a local edit the cloud's
//   copy does not hold yet is kept over any version applied meanwhile (./unconfirmedEdits.ts);
// - a local edit (an unflagged settings_updated) is pushed 2 s later; a burst gives one push.
//   A change of active vehicle sends a pending push at once, while the flat keys still hold
//   the outgoing vehicle, so an edit followed quickly by a switch is not lost.
// - while the profile or the vehicle list cannot be read, sync waits; an edit made meanwhile
//   is remembered (across restarts too), and the initial sync then pushes the local values
//   instead of applying the cloud's over them.
// - the notification values are never pushed whole: each member's changes since this computer
//   last agreed with the document are sent merged into it (../notify/notifySync.ts), and a
//   document is applied merged with the local changes not yet sent.
import {
  applyCloudVehicleConfig,
  cloudConfigDiffers,
  DEMO_VEHICLE_ID,
  getLocalVehicleConfig,
  getLocalNotifValues,
  hasPermission,
  isFullAdmin,
  isLocalProfileFresh,
  isLocalVehicleConfigDefault,
  isNotifPushPending,
  isNotifSyncEnabled,
  NOTIF_SYNC_KEYS,
  parkNotifShadow,
  readMyRole,
  removeNotifPushPending,
  VEHICLE_DEFAULT_CONFIG,
  VEHICLE_KEYS,
  type Role,
} from './configSync';
import {
  hasNotifChanges,
  notifValuesToApply,
  pushNotifValues,
  setNotifBase,
} from '../notify/notifySync';
import { ensureMembership, isVehicleOwner, myVehicleRole } from './sharing';
import type { DocData } from './docs';
import { getItem, removeItem, setItem } from './profileStorage';
import { windowScheduler, type SyncScheduler, type TimerHandle } from './syncScheduler';
import { updateVehicleConfig, type CloudVehicle } from './useCloudConfig';
import {
  getActiveVehicleId,
  getDeletedVehicleIds,
  getVehiclesMap,
  hasActiveVehicle,
  onActiveVehicleChange,
  pruneVehicles,
  saveVehiclesMap,
  switchVehicle,
  wasCreatedThisSession,
} from './VehicleManager';
import { UnconfirmedEdits } from './unconfirmedEdits';
import { resolveDevicePassword } from './vehicleSecretsClient';
import { getWebhookSecret } from './webhookSecret';
import { onWindowClose } from './windowClose';
import {
  dispatchSettingsUpdated,
  emitWindowEvent,
  isSyncingCloud,
  onWindowEvent,
} from './windowEvents';

const PUSH_DELAY_MS = 2000;
const RECHECK_INTERVAL_MS = 12_000;
/** Vehicles with local edits the cloud has not seen, made while sync could not run. */
export const UNSYNCED_KEY = 'lt_unsynced_vehicles';

function readUnsynced(): string[] {
  try {
    const list: unknown = JSON.parse(getItem(UNSYNCED_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((v): v is string => typeof v === 'string') : [];
  } catch {
    return [];
  }
}

export function isUnsynced(vid: string): boolean {
  return readUnsynced().includes(vid);
}

function markUnsynced(vid: string): void {
  const list = readUnsynced();
  if (!list.includes(vid)) setItem(UNSYNCED_KEY, JSON.stringify([...list, vid]));
}

function clearUnsynced(vid: string): void {
  const list = readUnsynced().filter((v) => v !== vid);
  if (list.length > 0) setItem(UNSYNCED_KEY, JSON.stringify(list));
  else removeItem(UNSYNCED_KEY);
}

/** The signed-in user as the sync needs it. */
export interface SyncUser {
  uid: string;
}

export interface VehicleSyncOptions {
  scheduler?: SyncScheduler;
  /** Shows a failure on the banner. */
  onMessage: (message: string) => void;
}

// The start-up choice is made once per sign-in, not once per mounted component: the app root
// mounts the sync on the start screen and again in the main layout.
let startupChoiceMadeFor: string | null = null;
// Likewise the initial sync of the active vehicle: the sync mounted in the main layout takes over
// from the start screen's right after the start-up choice, and an edit made in between must be
// pushed, not overwritten by a second initial sync.
let initialSyncedFor: { uid: string; vid: string } | null = null;

function initialSyncRan(uid: string | undefined, vid: string): boolean {
  return initialSyncedFor !== null && initialSyncedFor.uid === uid && initialSyncedFor.vid === vid;
}

function errorMessage(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function syncOn(): boolean {
  return getItem('lt_sync_cloud') !== 'false';
}

function isEmptyDoc(doc: DocData): boolean {
  return Object.keys(doc).length === 0;
}

/**
 * The local values a document is compared with: every vehicle key's value (default when
 * absent), so members who do not push the restricted keys still receive them, without the
 * notification keys while applying would hold them back.
 */
export function localValues(vid: string): Record<string, string> {
  const holdNotif = !isNotifSyncEnabled() || isNotifPushPending(vid);
  const out: Record<string, string> = {};
  for (const key of VEHICLE_KEYS) {
    if (holdNotif && NOTIF_SYNC_KEYS.includes(key)) continue;
    out[key] = getItem(key) ?? VEHICLE_DEFAULT_CONFIG[key];
  }
  return out;
}

export class VehicleSync {
  private readonly scheduler: SyncScheduler;
  private readonly onMessage: (message: string) => void;

  private user: SyncUser | null = null;
  private userConfig: DocData | null = null;
  private cloudVehicles: CloudVehicle[] = [];
  private cloudVehiclesLoaded = false;
  /** The profile or the list cannot be read just now. */
  private paused = false;

  // The active vehicle and what has been seen of its document.
  private vid = '';
  private doc: DocData | null = null;
  private initialSyncDone = false;

  private push: { vid: string; handle: TimerHandle } | null = null;
  /** Local edits the cloud's copy may not hold yet: a document applied meanwhile keeps them. */
  private readonly edits = new UnconfirmedEdits();
  /** Writes of this sync under way: until each is seen, the document held may be older. */
  private sending = 0;
  /** Notification pushes queued or under way. */
  private notifQueued = 0;
  private notifPush: Promise<unknown> = Promise.resolve();
  /** A notification push due after a document left local changes unsent. */
  private notifTimer: { vid: string; handle: TimerHandle } | null = null;
  private readonly secretFetches = new Set<string>();
  private running = false;

  constructor(options: VehicleSyncOptions) {
    this.scheduler = options.scheduler ?? windowScheduler;
    // Writes fired as the sync stops end after its screen has gone: their outcome is not shown.
    this.onMessage = (message) => {
      if (this.running) options.onMessage(message);
    };
  }

  /** Starts listening to the profile and the clock; returns the stop function. */
  start(): () => void {
    this.running = true;
    this.noteActiveVehicle();
    this.edits.observe(this.vid, getLocalVehicleConfig());
    const stopEvents = onWindowEvent('settings_updated', () => this.onSettingsUpdated());
    const stopSwitch = onActiveVehicleChange((outgoing) => this.onActiveVehicleChange(outgoing));
    const interval = this.scheduler.setInterval(() => this.recheck(), RECHECK_INTERVAL_MS);
    const stopClose = onWindowClose(() => this.flush());
    return () => {
      this.running = false;
      stopEvents();
      stopSwitch();
      stopClose();
      this.scheduler.clearInterval(interval);
      // Going away (the app root swapping layouts) must not lose a local edit.
      if (this.push) void this.firePush();
      if (this.notifTimer) this.fireNotifTimer();
    };
  }

  setUser(user: SyncUser | null): void {
    if ((user?.uid ?? null) === (this.user?.uid ?? null)) {
      this.user = user;
      return;
    }
    this.user = user;
    this.cancelPush();
    this.cancelNotifTimer();
    this.userConfig = null;
    this.cloudVehicles = [];
    this.cloudVehiclesLoaded = false;
    if (initialSyncedFor?.uid !== user?.uid) initialSyncedFor = null;
    this.resetVehicle(getActiveVehicleId());
    if (!user) startupChoiceMadeFor = null;
  }

  /** Whether the profile, vehicle list or vehicle document subscription is failing (and retried). */
  setPaused(paused: boolean): void {
    this.paused = paused;
  }

  setUserConfig(config: DocData | null): void {
    this.userConfig = config;
    if (!this.user) startupChoiceMadeFor = null;
    this.reconcileList();
  }

  setCloudVehicles(vehicles: CloudVehicle[], loaded: boolean): void {
    this.cloudVehicles = vehicles;
    this.cloudVehiclesLoaded = loaded;
    this.reconcileList();
  }

  /**
   * An answer of the active vehicle's document subscription: `configVid` is the vehicle it
   * answers for, `doc` its data ({} when missing), `pending` true while it includes this
   * computer's unconfirmed writes.
   */
  setVehicleDoc(configVid: string | null, doc: DocData | null, pending: boolean): void {
    if (!this.user || configVid === null || doc === null) return;
    this.noteActiveVehicle();
    if (configVid !== this.vid) return;
    this.doc = doc;
    if (!pending) this.edits.confirmFrom(configVid, doc);
    this.updateRole(configVid, doc);
    if (!isEmptyDoc(doc) && !isNotifSyncEnabled()) parkNotifShadow(configVid, doc);
    if (!this.initialSyncDone) {
      this.maybeInitialSync();
      return;
    }
    // Our own unconfirmed write is not a new version; the periodic check still covers it.
    if (!pending) this.applyIfDiffers();
  }

  // --- the active vehicle -------------------------------------------------------------------

  private resetVehicle(vid: string): void {
    this.vid = vid;
    this.doc = null;
    this.edits.observe(vid, getLocalVehicleConfig());
    this.initialSyncDone = initialSyncRan(this.user?.uid, vid);
  }

  private noteChangedVehicle(vid: string): void {
    // A change of active vehicle starts its sync over, for every mounted sync.
    if (initialSyncedFor !== null && initialSyncedFor.vid !== vid) initialSyncedFor = null;
    this.resetVehicle(vid);
  }

  private noteActiveVehicle(): void {
    const active = getActiveVehicleId();
    if (active !== this.vid) this.noteChangedVehicle(active);
  }

  private onSettingsUpdated(): void {
    const flagged = isSyncingCloud();
    this.noteActiveVehicle();
    if (!flagged) {
      this.noteUnsynced();
      this.schedulePush();
      if (this.push) this.edits.noteEdit(this.push.vid, getLocalVehicleConfig());
    } else {
      this.edits.observe(this.vid, getLocalVehicleConfig());
    }
    this.pushNotifPending();
  }

  /** An edit that cannot be pushed because sync is waiting on a failed subscription. */
  private noteUnsynced(): void {
    if (!this.user || !syncOn() || this.initialSyncDone || !this.paused) return;
    const vid = getActiveVehicleId();
    if (vid && vid !== DEMO_VEHICLE_ID && vid === this.vid) markUnsynced(vid);
  }

  private updateRole(vid: string, doc: DocData): void {
    const uid = this.user?.uid ?? '';
    const role: Role = myVehicleRole(doc, uid) ?? 'coowner';
    const isOwner = isVehicleOwner(doc, uid);
    const ownerText = isOwner ? '1' : '';
    if (getItem('lt_my_role') !== role || (getItem('lt_is_owner') ?? '') !== ownerText) {
      setItem('lt_my_role', role);
      setItem('lt_is_owner', ownerText);
      emitWindowEvent('role_updated');
    }
    if (hasPermission({ role, isOwner }, 'view_secrets')) this.fetchSecrets(vid);
  }

  /** The vehicle's Device Password and webhook secret, in the background, one fetch at a time. */
  private fetchSecrets(vid: string): void {
    if (this.secretFetches.has(vid)) return;
    this.secretFetches.add(vid);
    void Promise.allSettled([resolveDevicePassword(vid), getWebhookSecret()]).then(() => {
      this.secretFetches.delete(vid);
    });
  }

  /**
   * The initial sync of the active vehicle, once its document has arrived. With sync on it also
   * waits for the vehicle list and the user's profile, so that the start-up choice has picked
   * the vehicle first: a placeholder that is about to give way must not be uploaded.
   */
  private maybeInitialSync(): void {
    const doc = this.doc;
    if (!this.user || this.initialSyncDone || doc === null) return;
    if (getActiveVehicleId() !== this.vid) return;
    if (syncOn() && (!this.cloudVehiclesLoaded || this.userConfig === null)) return;
    this.initialSync(this.vid, doc);
    this.pushNotifPending();
  }

  private initialSync(vid: string, doc: DocData): void {
    this.initialSyncDone = true;
    if (this.user) initialSyncedFor = { uid: this.user.uid, vid };
    if (!syncOn()) return;
    if (isUnsynced(vid) && !isEmptyDoc(doc)) {
      // Edits the cloud has not seen win over its older values.
      void this.send(vid, getLocalVehicleConfig()).then((ok) => {
        if (!ok) return;
        clearUnsynced(vid);
        void this.queueNotifPush(vid);
      });
      return;
    }
    if (isUnsynced(vid)) clearUnsynced(vid);
    if (isEmptyDoc(doc)) {
      if (isLocalVehicleConfigDefault() || !wasCreatedThisSession(vid) || vid === DEMO_VEHICLE_ID) {
        return;
      }
      // A new document starts with this computer's notification values: nobody else's are in it.
      const notif = isNotifSyncEnabled() ? getLocalNotifValues() : null;
      const values = { ...getLocalVehicleConfig(), ...notif };
      void updateVehicleConfig(vid, values)
        .then(() => {
          if (notif) setNotifBase(vid, notif);
          return ensureMembership(vid);
        })
        .catch((e: unknown) => this.fail(e));
      return;
    }
    this.applyDoc(vid, doc, isLocalVehicleConfigDefault());
  }

  /**
   * Applies the document when it differs (or `always`). With notification sync on and nothing of
   * them waiting to be pushed, the notification values applied are the document's merged with
   * this computer's unsent changes; those changes then go out 2 s later.
   */
  private applyDoc(vid: string, doc: DocData, always: boolean): void {
    const merge = isNotifSyncEnabled() && !isNotifPushPending(vid);
    const notif = merge ? notifValuesToApply(vid, doc) : null;
    const effective = this.edits.over(vid, notif ? { ...doc, ...notif.values } : doc);
    if (always || cloudConfigDiffers(localValues(vid), effective)) {
      applyCloudVehicleConfig(effective);
    }
    if (notif?.pushNeeded) this.scheduleNotifPush(vid);
  }

  private applyIfDiffers(): void {
    const doc = this.doc;
    // A write of ours under way may not be in the document yet: applying it would put the
    // values just pushed back to the older ones (the next check looks again).
    if (!this.user || !this.initialSyncDone || !syncOn() || this.push || this.sending > 0) return;
    if (!doc || isEmptyDoc(doc) || getActiveVehicleId() !== this.vid) return;
    if (this.notifTimer || this.notifQueued > 0) return;
    this.applyDoc(this.vid, doc, false);
  }

  private recheck(): void {
    this.noteActiveVehicle();
    this.edits.tick();
    this.applyIfDiffers();
  }

  // --- pushes -------------------------------------------------------------------------------

  private fail(e: unknown): void {
    this.onMessage(`Cloud sync failed: ${errorMessage(e)}`);
  }

  private send(vid: string, values: DocData): Promise<boolean> {
    this.sending += 1;
    const sent = this.edits.sending(vid);
    return updateVehicleConfig(vid, values)
      .then(
        () => {
          sent(true);
          // What the document held already showed the edits: the server now has them too.
          if (this.doc && vid === this.vid) this.edits.confirmFrom(vid, this.doc);
          return true;
        },
        (e: unknown) => {
          sent(false);
          this.fail(e);
          return false;
        },
      )
      .finally(() => {
        this.sending -= 1;
      });
  }

  private schedulePush(): void {
    if (!syncOn() || !this.user) return;
    const vid = getActiveVehicleId();
    if (!vid || vid === DEMO_VEHICLE_ID || vid !== this.vid || !this.initialSyncDone) return;
    this.cancelPush();
    this.push = {
      vid,
      handle: this.scheduler.setTimeout(() => void this.firePush(), PUSH_DELAY_MS),
    };
  }

  private cancelPush(): void {
    if (this.push) this.scheduler.clearTimeout(this.push.handle);
    this.push = null;
  }

  private firePush(): Promise<boolean> {
    const pending = this.push;
    this.cancelPush();
    if (!pending || getActiveVehicleId() !== pending.vid) return Promise.resolve(false);
    return this.sendWithNotif(pending.vid);
  }

  /** The vehicle's values, then its notification changes since the base. */
  private sendWithNotif(vid: string): Promise<boolean> {
    // The role now, while the profile still holds this vehicle's.
    const fullAdmin = isFullAdmin(readMyRole());
    return this.send(vid, getLocalVehicleConfig()).then((ok) => {
      if (ok) void this.queueNotifPush(vid, fullAdmin);
      return ok;
    });
  }

  /** The window is closing: a pending push goes now, and so do pending notification values. */
  flush(): Promise<unknown> {
    const pushed = this.push ? this.firePush() : Promise.resolve(false);
    if (this.notifTimer) this.fireNotifTimer();
    this.pushNotifPending();
    // The notification push queues after the vehicle's own, so it is waited for after it.
    return Promise.allSettled([pushed.then(() => this.notifPush)]);
  }

  /** Before the active vehicle changes: the flat keys and role are still the outgoing one's. */
  private onActiveVehicleChange(outgoing: string | null): void {
    if (this.notifTimer && this.notifTimer.vid === outgoing) this.fireNotifTimer();
    const pending = this.push;
    if (!pending || pending.vid !== outgoing) return;
    this.cancelPush();
    // A vehicle that was deleted or pruned has nothing left to push.
    if (Object.hasOwn(getVehiclesMap(), pending.vid)) {
      void this.sendWithNotif(pending.vid);
    }
  }

  // --- notification values ------------------------------------------------------------------

  private scheduleNotifPush(vid: string): void {
    this.cancelNotifTimer();
    this.notifTimer = {
      vid,
      handle: this.scheduler.setTimeout(() => this.fireNotifTimer(), PUSH_DELAY_MS),
    };
  }

  private cancelNotifTimer(): void {
    if (this.notifTimer) this.scheduler.clearTimeout(this.notifTimer.handle);
    this.notifTimer = null;
  }

  private fireNotifTimer(): void {
    const due = this.notifTimer;
    this.cancelNotifTimer();
    if (due) this.queueNotifPush(due.vid);
  }

  /**
   * Queues a notification push of `vid`, after those under way; resolves whether it went. The
   * role is taken now, while the profile still holds that vehicle's.
   */
  private queueNotifPush(vid: string, fullAdmin = isFullAdmin(readMyRole())): Promise<boolean> {
    const user = this.user;
    if (!user || !syncOn() || !isNotifSyncEnabled() || vid === DEMO_VEHICLE_ID) {
      return Promise.resolve(false);
    }
    const pusher = { uid: user.uid, fullAdmin };
    // Nothing changed here since the base: nothing to send, and the document may apply.
    if (this.notifQueued === 0 && !hasNotifChanges(vid, pusher)) return Promise.resolve(true);
    this.sending += 1;
    this.notifQueued += 1;
    const run = this.notifPush.then(async () => {
      try {
        const result = await pushNotifValues(vid, pusher);
        if (!result.ok) this.onMessage(`Cloud sync failed: ${result.error}`);
        return result.ok;
      } catch (e) {
        this.fail(e);
        return false;
      } finally {
        this.sending -= 1;
        this.notifQueued -= 1;
      }
    });
    this.notifPush = run;
    return run;
  }

  /** Notification values waiting to be pushed for the active vehicle go at once. */
  private pushNotifPending(): void {
    if (!this.user || !syncOn() || !this.initialSyncDone || this.notifQueued > 0) return;
    const vid = getActiveVehicleId();
    if (vid !== this.vid || vid === DEMO_VEHICLE_ID || !isNotifPushPending(vid)) return;
    void this.queueNotifPush(vid).then((ok) => {
      if (ok) removeNotifPushPending(vid);
    });
  }

  // --- the vehicle list ---------------------------------------------------------------------

  private reconcileList(): void {
    if (!this.user || !syncOn()) return;
    if (this.cloudVehicles.length > 0) this.listIntoStore(this.user.uid);
    if (this.cloudVehiclesLoaded) this.prune();
    this.noteActiveVehicle();
    this.maybeInitialSync();
  }

  private listIntoStore(uid: string): void {
    const deleted = getDeletedVehicleIds();
    const cloud = this.cloudVehicles.filter((v) => !deleted.includes(v.id));
    const map = getVehiclesMap();
    let changed = false;
    for (const { id, ...data } of cloud) {
      const entry = map[id];
      if (!entry) {
        map[id] = { id, config: data };
        changed = true;
        continue;
      }
      const name = data.lt_vessel_name;
      const config = typeof entry.config === 'object' && entry.config !== null ? entry.config : {};
      if (name !== undefined && config.lt_vessel_name !== name) {
        entry.config = { ...config, lt_vessel_name: name };
        changed = true;
      }
    }
    if (changed) saveVehiclesMap(map);

    // Made again while no vehicle is active: a profile wiped under a sign-in (signed out and
    // back in within the page) must get the account's vehicles back.
    if (this.userConfig !== null && (startupChoiceMadeFor !== uid || !hasActiveVehicle())) {
      startupChoiceMadeFor = uid;
      if (this.startupChoice(cloud.map((v) => v.id))) return;
    }
    if (changed) dispatchSettingsUpdated({ syncingCloud: true });
  }

  /** Switches to the vehicle the account opens with; true when it switched. */
  private startupChoice(cloudIds: string[]): boolean {
    const config = this.userConfig ?? {};
    const mode = config.startupMode === 'default' ? 'default' : 'last';
    const localIds = Object.keys(getVehiclesMap());
    const known = (id: string) => id !== '' && (cloudIds.includes(id) || localIds.includes(id));
    const active = getActiveVehicleId();
    const placeholder = isLocalProfileFresh() && !cloudIds.includes(active);
    const wanted = typeof config.activeVehicleId === 'string' ? config.activeVehicleId : '';
    let target = active;
    if (mode === 'default' && known(wanted)) target = wanted;
    else if (!cloudIds.includes(active)) target = cloudIds[0] ?? active;
    // A known id that is not (or no longer) in the local store cannot be opened.
    if (!known(target) || target === active || !Object.hasOwn(getVehiclesMap(), target)) {
      return false;
    }
    switchVehicle(target);
    // An untouched local vehicle gives way to the account's vehicles.
    if (placeholder && active && Object.hasOwn(getVehiclesMap(), active)) pruneVehicles([active]);
    return true;
  }

  private prune(): void {
    const cloudIds = new Set(this.cloudVehicles.map((v) => v.id));
    const deleted = getDeletedVehicleIds();
    const gone = Object.keys(getVehiclesMap()).filter(
      (vid) =>
        vid !== DEMO_VEHICLE_ID &&
        !cloudIds.has(vid) &&
        !wasCreatedThisSession(vid) &&
        !deleted.includes(vid),
    );
    if (gone.length > 0) pruneVehicles(gone);
  }
}

/** Forgets the start-up choice, as a page load does (for tests). */
export function resetVehicleSyncSession(): void {
  startupChoiceMadeFor = null;
  initialSyncedFor = null;
}
