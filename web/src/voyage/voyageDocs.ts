// Voyages in the cloud: one document per voyage under the vehicle, its track in numbered chunk
// documents beneath it. Writes merge and add the writer to `allowedUsers`; reads take what
// the store holds with suspicion (any member's computer may have written it).
import { currentUser } from '../core/auth';
import {
  arrayUnion,
  deleteDocument,
  listCollection,
  mergeDocument,
  NOT_SIGNED_IN,
  type DocData,
} from '../core/docs';
import { VOYAGE_ID_PATTERN, type VoyageFix } from './voyageState';

const VOYAGES = 'voyages';
const CHUNKS = 'chunks';

/** The summary fields of a voyage document. */
export interface VoyageFields {
  name: string;
  startedAt: number;
  endedAt: number | null;
  fixCount: number;
  distanceM: number;
  maxSpeedMps: number;
  avgSpeedMps: number;
  startLat: number;
  startLon: number;
  endLat: number;
  endLon: number;
  chunkCount: number;
}

export interface VoyageSummary extends VoyageFields {
  id: string;
}

const voyagePath = (vid: string, id: string) => ['vehicles', vid, VOYAGES, id];

function writer(): string {
  const user = currentUser();
  if (!user) throw new Error(NOT_SIGNED_IN);
  return user.uid;
}

export async function writeVoyage(
  vid: string,
  id: string,
  fields: Partial<VoyageFields>,
): Promise<void> {
  const uid = writer();
  await mergeDocument(voyagePath(vid, id), {
    ...fields,
    allowedUsers: arrayUnion(uid),
    updatedAt: Date.now(),
  });
}

/** Writes chunk `n` with its fixes as a flat list (ts, lat, lon, …), replacing the list. */
export async function writeChunk(
  vid: string,
  id: string,
  n: number,
  fixes: readonly number[],
): Promise<void> {
  const uid = writer();
  await mergeDocument([...voyagePath(vid, id), CHUNKS, String(n)], {
    n,
    fixes: [...fixes],
    allowedUsers: arrayUnion(uid),
    updatedAt: Date.now(),
  });
}

const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** A voyage document for display: every number that is not finite reads 0. */
export function readVoyage(id: string, d: DocData): VoyageSummary {
  const endedAt = d.endedAt;
  return {
    id,
    name: typeof d.name === 'string' ? d.name : '',
    startedAt: num(d.startedAt),
    endedAt: typeof endedAt === 'number' && Number.isFinite(endedAt) ? endedAt : null,
    fixCount: num(d.fixCount),
    distanceM: num(d.distanceM),
    maxSpeedMps: num(d.maxSpeedMps),
    avgSpeedMps: num(d.avgSpeedMps),
    startLat: num(d.startLat),
    startLon: num(d.startLon),
    endLat: num(d.endLat),
    endLon: num(d.endLon),
    chunkCount: num(d.chunkCount),
  };
}

/** The fixes of a chunk's flat list: whole triples of finite numbers on the globe. */
export function readChunkFixes(raw: unknown): VoyageFix[] {
  if (!Array.isArray(raw)) return [];
  const out: VoyageFix[] = [];
  for (let i = 0; i + 2 < raw.length; i += 3) {
    const [ts, lat, lon] = [raw[i], raw[i + 1], raw[i + 2]] as unknown[];
    if (
      typeof ts === 'number' &&
      typeof lat === 'number' &&
      typeof lon === 'number' &&
      Number.isFinite(ts) &&
      Number.isFinite(lat) &&
      Number.isFinite(lon) &&
      Math.abs(lat) <= 90 &&
      Math.abs(lon) <= 180
    ) {
      out.push({ ts, lat, lon });
    }
  }
  return out;
}

/** The vehicle's voyages with valid ids, newest first. */
export async function listVoyages(vid: string): Promise<VoyageSummary[]> {
  const rows = await listCollection(['vehicles', vid, VOYAGES]);
  return rows
    .filter((r) => VOYAGE_ID_PATTERN.test(r.id))
    .map((r) => readVoyage(r.id, r.data))
    .sort((a, b) => (a.id < b.id ? 1 : a.id > b.id ? -1 : 0));
}

/** The chunk documents in number order ("10" after "9"). */
async function chunkRows(vid: string, id: string) {
  const rows = await listCollection([...voyagePath(vid, id), CHUNKS]);
  const numberOf = (r: { id: string; data: DocData }) => {
    const n = r.data.n;
    return typeof n === 'number' && Number.isFinite(n) ? n : Number(r.id);
  };
  return rows
    .map((r) => ({ ...r, order: numberOf(r) }))
    .sort((a, b) => (Number.isNaN(a.order) ? 1 : Number.isNaN(b.order) ? -1 : a.order - b.order));
}

/** The voyage's whole track: its chunks' fixes in chunk order. */
export async function loadTrack(vid: string, id: string): Promise<VoyageFix[]> {
  const rows = await chunkRows(vid, id);
  return rows.flatMap((r) => readChunkFixes(r.data.fixes));
}

/** Deletes every chunk, then the voyage document, so no track is left without its voyage. */
export async function deleteVoyage(vid: string, id: string): Promise<void> {
  for (const r of await chunkRows(vid, id)) {
    await deleteDocument([...voyagePath(vid, id), CHUNKS, r.id]);
  }
  await deleteDocument(voyagePath(vid, id));
}
