// Reading the trip library with its repair, and building a route's share link, each against the
// bare JSON work it cannot avoid, in the same run: 50 routes of 200 waypoints (about 900 KB), and
// a 200-waypoint route, the longest that has a link.
import { bench, describe } from "vitest";
import type { TripRoute } from "../../web/src/planner/route";
import { routeShareLink } from "../../web/src/planner/shareLink";
import {
  readTripLibrary,
  TRIP_LIBRARY_KEY,
} from "../../web/src/planner/tripLibrary";

const route = (r: number): TripRoute => ({
  id: `route${String(r).padStart(5, "0")}`,
  name: `Passage ${r}`,
  waypoints: Array.from({ length: 200 }, (_, i) => ({
    id: `w${r}_${i}`,
    name: i % 10 === 0 ? `Mark ${i}` : "",
    lat: 44 + i / 997 + r / 100,
    lon: -83.5 + i / 1013,
    via: i % 10 === 0 ? "placed" : "routed",
  })),
  plannedSpeedKts: 6.5,
  departAt: 1_800_000_000_000,
  updatedAt: 1_790_000_000_000 + r,
});

const text = JSON.stringify({
  routes: Array.from({ length: 50 }, (_, r) => route(r)),
  trips: [
    {
      id: "trip000001",
      name: "Summer",
      routeIds: ["route00000", "route00001"],
      updatedAt: 1,
    },
  ],
});
const one = route(0);

describe(`the library: 50 routes of 200 waypoints (${Math.round(text.length / 1000)} KB)`, () => {
  bench("readTripLibrary", () => void readTripLibrary(), {
    setup: () => {
      localStorage.clear();
      localStorage.setItem(TRIP_LIBRARY_KEY, text);
    },
  });
  bench("JSON.parse of its text", () => void JSON.parse(text));
});

describe("a share link of a 200-waypoint route", () => {
  bench("routeShareLink", () => void routeShareLink(one));
  bench("JSON.stringify of the route", () => void JSON.stringify(one));
});
