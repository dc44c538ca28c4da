// Every profile write sends settings_updated, and the voyage recorder's step runs on each: a
// voyage with 499 open fixes and an unchanged position (the common case, the fix is dropped)
// against JSON.parse of the same state text, in the same run.
import { bench, describe } from "vitest";
import { recordPosition } from "../../web/src/voyage/voyageRecorder";

const VID = "v_bench0001";
const T0 = Date.parse("2026-07-01T09:00:00Z");
const chunkFixes = Array.from({ length: 499 }, (_, i) => ({
  ts: T0 + i * 5_000,
  lat: 43 + i * 1e-4,
  lon: 5 + Math.sin(i / 7) * 1e-3,
}));
const last = chunkFixes[chunkFixes.length - 1] as { ts: number; lat: number; lon: number };
const state = JSON.stringify({
  id: `${T0}_bench1`,
  vid: VID,
  name: "Bench passage",
  startedAt: T0,
  chunkIndex: 3,
  chunkFixes,
  priorFixCount: 1_500,
  lastFlushAt: last.ts,
  dirty: true,
  lastFixTs: last.ts,
  pendingChunks: [],
});

localStorage.clear();
localStorage.setItem("lt_active_vehicle_id", VID);
localStorage.setItem("lt_voyage_active", state);
localStorage.setItem(
  "lt_vehicle_location",
  JSON.stringify({ lat: last.lat, lon: last.lon, ts: last.ts, src: "nmea" }),
);

describe("one settings_updated with 499 open fixes and the same position", () => {
  bench("the recorder's step", () => {
    if (recordPosition(undefined, last.ts + 1_000)) throw new Error("the fix was taken");
  });
  bench("JSON.parse of the state text", () => {
    JSON.parse(state);
  });
});
