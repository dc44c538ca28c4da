// The recorder's cloud in memory: voyage documents merged and chunks replaced as the store
// would, the track read back in chunk order, and writes that can be made to fail or to wait.
import { readChunkFixes, type VoyageFields } from '../voyageDocs';
import type { VoyageCloud } from '../voyageRecorder';
import type { VoyageFix } from '../voyageState';

export interface WriteCall {
  kind: 'voyage' | 'chunk';
  vid: string;
  id: string;
  n?: number;
  /** Fixes in a chunk write. */
  count?: number;
}

export interface MemoryCloud extends VoyageCloud {
  voyages: Map<string, Partial<VoyageFields>>;
  chunks: Map<string, Map<number, number[]>>;
  calls: WriteCall[];
  /** Decides each chunk write before it runs: 'ok', 'fail' (rejects without a message) or a promise to wait on. */
  chunkGate: (n: number) => 'ok' | 'fail' | Promise<void>;
  voyageGate: () => 'ok' | 'fail' | Error;
  /** Every fix the store holds for voyage `id`, in chunk order. */
  track(id: string): VoyageFix[];
}

export function memoryCloud(): MemoryCloud {
  const cloud: MemoryCloud = {
    voyages: new Map(),
    chunks: new Map(),
    calls: [],
    chunkGate: () => 'ok',
    voyageGate: () => 'ok',
    track(id) {
      const held = [...(this.chunks.get(id) ?? new Map<number, number[]>()).entries()];
      return held.sort(([a], [b]) => a - b).flatMap(([, flat]) => readChunkFixes(flat));
    },
    async writeVoyage(vid, id, fields) {
      cloud.calls.push({ kind: 'voyage', vid, id });
      const gate = cloud.voyageGate();
      // A rejection without a message, as a peer may give.
      if (gate === 'fail') throw undefined;
      if (gate instanceof Error) throw gate;
      cloud.voyages.set(id, { ...cloud.voyages.get(id), ...fields });
    },
    async writeChunk(vid, id, n, fixes) {
      cloud.calls.push({ kind: 'chunk', vid, id, n, count: fixes.length / 3 });
      const gate = cloud.chunkGate(n);
      if (gate === 'fail') throw undefined;
      if (gate !== 'ok') await gate;
      let held = cloud.chunks.get(id);
      if (!held) cloud.chunks.set(id, (held = new Map()));
      held.set(n, [...fixes]);
    },
    async loadTrack(_vid, id) {
      return cloud.track(id);
    },
  };
  return cloud;
}
