// Recording a voyage: the loop's step over the saved position, starting and ending. Every cloud
// write of the recorder goes through one queue, so writes land in the order they were made and
// an end runs behind every write before it (its read-back sees them all).
import { getActiveVehicleId } from '../core/VehicleManager';
import { emitWindowEvent } from '../core/windowEvents';
import { readVehicleLocation } from '../position';
import { loadTrack, writeChunk, writeVoyage, type VoyageFields } from './voyageDocs';
import {
  addFix,
  clearActiveVoyage,
  flatFixes,
  newVoyageId,
  readActiveVoyage,
  saveActiveVoyage,
  voyageStats,
  type ActiveVoyage,
  type ChunkWrite,
  type PendingChunk,
  type VoyageFix,
} from './voyageState';

export const START_FAILED_TEXT = 'Could not start the voyage in the cloud — recording locally.';
export const FINISH_FAILED_TEXT =
  'Could not finish the voyage. Your fixes are still stored on this device — try again.';

/** What the recorder needs of the cloud; tests hand in failing or slow ones. */
export interface VoyageCloud {
  writeVoyage: (vid: string, id: string, fields: Partial<VoyageFields>) => Promise<void>;
  writeChunk: (vid: string, id: string, n: number, fixes: readonly number[]) => Promise<void>;
  loadTrack: (vid: string, id: string) => Promise<VoyageFix[]>;
}

export const CLOUD_VOYAGES: VoyageCloud = { writeVoyage, writeChunk, loadTrack };

let tail: Promise<unknown> = Promise.resolve();

function enqueue<T>(job: () => Promise<T>): Promise<T> {
  const run = tail.then(job, job);
  tail = run.catch(() => undefined);
  return run;
}

/** Resolves once every write queued so far has finished. */
export function voyageWritesIdle(): Promise<void> {
  return enqueue(() => Promise.resolve());
}

const messageOf = (e: unknown, fallback: string) =>
  e instanceof Error && e.message !== '' ? e.message : fallback;

function changed(): void {
  emitWindowEvent('voyage_updated');
}

/** Changes the stored voyage `id` with `edit`, when it is still the one recorded. */
function updateStored(id: string, edit: (s: ActiveVoyage) => ActiveVoyage): void {
  const state = readActiveVoyage();
  if (!state || state.id !== id) return;
  saveActiveVoyage(edit(state));
  changed();
}

function keepPending(id: string, chunk: PendingChunk): void {
  updateStored(id, (s) => ({
    ...s,
    pendingChunks: [...s.pendingChunks.filter((c) => c.n !== chunk.n), chunk].sort(
      (a, b) => a.n - b.n,
    ),
  }));
}

function dropPending(id: string, n: number): void {
  updateStored(id, (s) => ({ ...s, pendingChunks: s.pendingChunks.filter((c) => c.n !== n) }));
}

/**
 * Writes the chunks whose closing write failed, oldest first; each one that lands leaves the
 * state. With `strict` the first failure is thrown, else the rest are still tried.
 */
async function writePending(
  cloud: VoyageCloud,
  vid: string,
  id: string,
  strict: boolean,
): Promise<void> {
  const pending = readActiveVoyage()?.pendingChunks ?? [];
  for (const chunk of pending) {
    try {
      await cloud.writeChunk(vid, id, chunk.n, flatFixes(chunk.fixes));
      dropPending(id, chunk.n);
    } catch (e) {
      if (strict) throw e;
    }
  }
}

function queueChunkWrite(cloud: VoyageCloud, vid: string, id: string, write: ChunkWrite): void {
  void enqueue(async () => {
    await writePending(cloud, vid, id, false);
    try {
      await cloud.writeChunk(vid, id, write.n, write.fixes);
    } catch {
      // An open chunk is written again at its next flush and at the end; a closed one is not.
      if (write.closes) keepPending(id, { n: write.n, fixes: unflat(write.fixes) });
    }
  });
}

function unflat(flat: readonly number[]): VoyageFix[] {
  const out: VoyageFix[] = [];
  for (let i = 0; i + 2 < flat.length; i += 3) {
    out.push({ ts: flat[i] as number, lat: flat[i + 1] as number, lon: flat[i + 2] as number });
  }
  return out;
}

const vehicleOf = (state: ActiveVoyage) => state.vid || getActiveVehicleId();

/**
 * One step of the loop: the saved position joins the voyage being recorded for the active
 * vehicle. Whether the voyage changed.
 */
export function recordPosition(cloud: VoyageCloud = CLOUD_VOYAGES, now = Date.now()): boolean {
  const state = readActiveVoyage();
  if (!state) return false;
  if (state.vid !== '' && state.vid !== getActiveVehicleId()) return false;
  const location = readVehicleLocation();
  if (!location) return false;
  const { next, write } = addFix(
    state,
    { ts: location.ts, lat: location.lat, lon: location.lon },
    now,
  );
  if (next === state) return false;
  saveActiveVoyage(next);
  changed();
  if (write) queueChunkWrite(cloud, vehicleOf(next), next.id, write);
  return true;
}

/**
 * Starts recording for the active vehicle: saved here first, then the voyage document. Resolves
 * null, or the text of a cloud failure (recording goes on locally either way).
 */
export async function startVoyage(
  name: string,
  cloud: VoyageCloud = CLOUD_VOYAGES,
  now = Date.now(),
): Promise<string | null> {
  const state: ActiveVoyage = {
    id: newVoyageId(now),
    vid: getActiveVehicleId(),
    name: name.trim(),
    startedAt: now,
    chunkIndex: 0,
    chunkFixes: [],
    priorFixCount: 0,
    lastFlushAt: now,
    dirty: false,
    lastFixTs: 0,
    pendingChunks: [],
  };
  saveActiveVoyage(state);
  changed();
  const at = readVehicleLocation();
  const lat = at?.lat ?? 0;
  const lon = at?.lon ?? 0;
  return enqueue(async () => {
    try {
      await cloud.writeVoyage(state.vid, state.id, {
        name: state.name,
        startedAt: now,
        endedAt: null,
        fixCount: 0,
        distanceM: 0,
        maxSpeedMps: 0,
        avgSpeedMps: 0,
        startLat: lat,
        startLon: lon,
        endLat: lat,
        endLon: lon,
        chunkCount: 0,
      });
      return null;
    } catch (e) {
      // The user is told the voyage is still being kept, with the cloud's reason when it gave one.
      const reason = messageOf(e, '');
      return reason === '' ? START_FAILED_TEXT : `${START_FAILED_TEXT} (${reason})`;
    }
  });
}

/**
 * Ends the voyage being recorded, behind every queued write: the waiting and the open chunks
 * are written, the track read back and the summary written from it. Resolves null, or the text
 * of the failure, in which case the voyage stays recorded here for another try.
 */
export async function endVoyage(cloud: VoyageCloud = CLOUD_VOYAGES): Promise<string | null> {
  return enqueue(async () => {
    const state = readActiveVoyage();
    if (!state) return null;
    const vid = vehicleOf(state);
    try {
      await writePending(cloud, vid, state.id, true);
      const open = state.chunkFixes.length > 0;
      if (open)
        await cloud.writeChunk(vid, state.id, state.chunkIndex, flatFixes(state.chunkFixes));
      const fixes = await cloud.loadTrack(vid, state.id);
      const stats = voyageStats(fixes);
      const first = fixes[0];
      const last = fixes[fixes.length - 1];
      await cloud.writeVoyage(vid, state.id, {
        // Again, for a voyage whose start never reached the cloud.
        name: state.name,
        startedAt: state.startedAt,
        endedAt: Date.now(),
        fixCount: fixes.length > 0 ? fixes.length : state.priorFixCount + state.chunkFixes.length,
        distanceM: stats.distanceM,
        maxSpeedMps: stats.maxSpeedMps,
        avgSpeedMps: stats.avgSpeedMps,
        startLat: first?.lat ?? 0,
        startLon: first?.lon ?? 0,
        endLat: last?.lat ?? 0,
        endLon: last?.lon ?? 0,
        chunkCount: state.chunkIndex + (open ? 1 : 0),
      });
      if (readActiveVoyage()?.id === state.id) clearActiveVoyage();
      changed();
      return null;
    } catch (e) {
      return messageOf(e, FINISH_FAILED_TEXT);
    }
  });
}
