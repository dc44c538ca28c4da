// Every position change rebuilds the map's style and its JSON signature (which decides whether
// the map gets a new style). With a 2,000-fix track, a 1,000-point route preview and two rings,
// that build against JSON.stringify of the inputs alone, in the same run.
import { bench, describe } from "vitest";
import { buildMapStyle, type MapStyleInput } from "../../web/src/map/mapStyle";

const track = Array.from({ length: 2000 }, (_, i) => ({
  lat: 44 + i * 1e-5,
  lon: -83.45 + Math.sin(i / 50) * 1e-3,
}));
const routePreview = Array.from({ length: 1000 }, (_, i) => ({
  lat: 44.01 + i * 2e-5,
  lon: -83.44 + i * 1e-5,
}));
const rings = [
  { lat: 44.0, lon: -83.45, radiusM: 60, color: "#b3271b" },
  { lat: 44.0, lon: -83.45, radiusM: 40, color: "#f59e0b" },
];
const input: MapStyleInput = {
  base: "osm",
  overlays: ["bathy"],
  noaaCharts: true,
  streetStyle: null,
  chartMeta: { maxZoom: 14, numTiles: 157 },
  rings,
  track,
  routePreview,
};

describe("one position change", () => {
  bench("buildMapStyle and its JSON signature", () => {
    JSON.stringify(buildMapStyle(input));
  });

  bench("JSON.stringify of the inputs only", () => {
    JSON.stringify(input);
  });
});
