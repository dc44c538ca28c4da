// The self-update hook: one state for the page, driven through the shell's updater plug-in
// (check, then download and install with progress events) and ended by a relaunch.
import { useSyncExternalStore } from 'react';
import { invokeNative, isNativeShell, listenNative } from '../bridge/linktapHttp';

export type UpdaterStatus =
  | 'idle'
  | 'unsupported'
  | 'checking'
  | 'available'
  | 'downloading'
  | 'ready'
  | 'error'
  | 'install-error';

export interface AppUpdaterState {
  status: UpdaterStatus;
  version: string | null;
  progressText: string | null;
  error: string | null;
}

export interface AppUpdater extends AppUpdaterState {
  checkForUpdate: () => Promise<void>;
  installUpdate: () => Promise<void>;
}

/** What `check` answers for a newer version (null otherwise). */
interface HeldUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  body: string;
  date: string | null;
}

type ProgressEvent =
  | { rid: number; event: 'Started'; data: { contentLength?: number } }
  | { rid: number; event: 'Progress'; data: { chunkLength: number } }
  | { rid: number; event: 'Finished' };

export const PROGRESS_EVENT = 'updater://progress';
const MB = 1_048_576;

const INITIAL: AppUpdaterState = { status: 'idle', version: null, progressText: null, error: null };
let state: AppUpdaterState = INITIAL;
let held: HeldUpdate | null = null;
const listeners = new Set<() => void>();

function set(next: Partial<AppUpdaterState>): void {
  state = { ...state, ...next };
  for (const l of listeners) l();
}

function messageOf(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return '';
}

/** The progress line for `done` bytes of `total` (unknown when null). */
export function progressText(done: number, total: number | null): string {
  if (done <= 0) return 'Starting download…';
  const mb = (n: number) => (n / MB).toFixed(1);
  if (total === null || total <= 0) return `Downloading… ${mb(done)} MB`;
  const pct = Math.min(100, Math.round((done / total) * 100));
  return `Downloading… ${pct}% (${mb(done)} / ${mb(total)} MB)`;
}

export async function checkForUpdate(): Promise<void> {
  if (!isNativeShell()) {
    set({ status: 'unsupported' });
    return;
  }
  // A download under way keeps its state; a second check would drop the update it holds.
  if (state.status === 'downloading' || state.status === 'ready') return;
  set({ status: 'checking', error: null });
  try {
    const update = await invokeNative<HeldUpdate | null>('plugin:updater|check');
    if (update) {
      held = update;
      set({ status: 'available', version: update.version, progressText: null });
    } else {
      held = null;
      set({ status: 'idle', version: null });
    }
  } catch (err) {
    console.warn('[useAppUpdater] check() failed:', err);
    set({ status: 'error', error: messageOf(err) || 'Update check failed' });
  }
}

export async function installUpdate(): Promise<void> {
  const update = held;
  if (!update) return;
  set({ status: 'downloading', progressText: progressText(0, null), error: null });
  let done = 0;
  let total: number | null = null;
  const unlisten = await listenNative<ProgressEvent>(PROGRESS_EVENT, ({ payload }) => {
    if (!payload || payload.rid !== update.rid) return;
    if (payload.event === 'Started') {
      total = typeof payload.data?.contentLength === 'number' ? payload.data.contentLength : null;
    } else if (payload.event === 'Progress') {
      done += payload.data.chunkLength;
    } else {
      return;
    }
    set({ progressText: progressText(done, total) });
  });
  try {
    await invokeNative<null>('plugin:updater|download_and_install', { rid: update.rid });
  } catch (err) {
    unlisten();
    set({ status: 'install-error', error: messageOf(err) || 'Update install failed' });
    return;
  }
  unlisten();
  held = null;
  set({ status: 'ready', progressText: 'Update installed — restart to finish.' });
  // The update is in place either way: a relaunch that fails leaves "restart to finish".
  await invokeNative<null>('plugin:process|restart').catch(() => undefined);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const snapshot = () => state;

export function useAppUpdater(): AppUpdater {
  const current = useSyncExternalStore(subscribe, snapshot, snapshot);
  return { ...current, checkForUpdate, installUpdate };
}

/** Back to the first state (tests: one page per case). */
export function resetAppUpdater(): void {
  held = null;
  state = INITIAL;
  for (const l of listeners) l();
}
