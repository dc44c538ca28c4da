// Every move of the route editor map redraws its depth overlay: the runs of 1,000 samples and
// their marks through a projector, against projecting the same 1,000 points alone, in the same
// run.
import { bench, describe } from "vitest";
import {
  depthRuns,
  overlayShapes,
  type MarkSample,
} from "../../web/src/planner/depthMarks";

const VERDICTS = ["clear", "unknown", "unknown", "shallow", "clear", "hazard"];
const samples: MarkSample[] = Array.from({ length: 1000 }, (_, i) => ({
  lat: 44 + i * 1e-4,
  lon: -83.5 + Math.sin(i / 40) * 1e-2,
  // Runs of varying length: every verdict changes every 7 samples.
  verdict: VERDICTS[Math.floor(i / 7) % VERDICTS.length],
}));

// A Web Mercator projection at zoom 12 around the first sample, as the map's projector does.
const scale = (256 * 2 ** 12) / 360;
const mercY = (lat: number) =>
  Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360)) * (180 / Math.PI);
const y0 = mercY(44);
const project = (lat: number, lon: number) => ({
  x: (lon + 83.5) * scale + 400,
  y: (y0 - mercY(lat)) * scale + 300,
});

let sink = 0;

describe("one redraw of 1,000 depth samples", () => {
  bench("depthRuns and overlayShapes", () => {
    sink += overlayShapes(depthRuns(samples), samples, project).length;
  });

  bench("projecting the 1,000 points only", () => {
    for (const s of samples) sink += project(s.lat, s.lon).x;
  });
});
