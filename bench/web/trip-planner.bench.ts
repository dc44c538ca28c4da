// What the Trip Planner does with its library on each settings_updated (a live position sends one
// every few seconds) while the library is unchanged: 50 routes of 200 waypoints, compared by
// their text. Against reading that library in full, in the same run.
import { bench, describe } from "vitest";
import { createLibraryReader } from "../../web/src/planner/libraryReader";
import {
  readTripLibrary,
  TRIP_LIBRARY_KEY,
} from "../../web/src/planner/tripLibrary";

const routes = Array.from({ length: 50 }, (_, r) => ({
  id: `route${String(r).padStart(5, "0")}`,
  name: `Passage ${r}`,
  waypoints: Array.from({ length: 200 }, (_, i) => ({
    id: `w${r}_${i}`,
    name: i % 50 === 0 ? `Mark ${i}` : "",
    lat: 44 + i / 1000,
    lon: -83.5 + r / 1000,
    via: i % 50 === 0 ? "placed" : "routed",
  })),
  plannedSpeedKts: 6,
  departAt: null,
  updatedAt: r,
}));

localStorage.setItem(TRIP_LIBRARY_KEY, JSON.stringify({ routes, trips: [] }));
const reader = createLibraryReader();
reader.read();

describe("settings_updated with an unchanged 50-route library", () => {
  bench("the view's re-read", () => {
    if (reader.ifChanged() !== null) throw new Error("read again");
  });
  bench("readTripLibrary of the same text", () => {
    readTripLibrary();
  });
});
