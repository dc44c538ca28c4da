// The dashboard's per-reading and per-settings_updated work, each beside a baseline measured in
// the same run: recording into a full history vs parsing and writing it back; ordering and
// counting 40 tiles vs reading the device list; the trend's geometry and pointer lookup over a
// full history vs mapping the points.
import { bench, describe } from "vitest";
import type { MergedEvent } from "../../web/src/alarms/eventLog";
import {
  getDevices,
  type DeviceRecord,
} from "../../web/src/core/VehicleManager";
import {
  naturalTileOrder,
  resolveTileOrder,
} from "../../web/src/dashboard/dashLayout";
import {
  dashboardCounts,
  type TileLevel,
} from "../../web/src/dashboard/dashStatus";
import {
  recordReading,
  type ReadingPoint,
} from "../../web/src/dashboard/readingHistory";
import {
  nearestPoint,
  trendGeometry,
} from "../../web/src/dashboard/trendGeometry";

const now = Date.parse("2026-03-01T12:00:00Z");
const points: ReadingPoint[] = Array.from({ length: 400 }, (_, i) => ({
  t: now - (400 - i) * 300_000,
  v: 12 + Math.sin(i / 10),
}));
const HIST = "lt_read_hist_bench";
const full = JSON.stringify(points);

localStorage.clear();
const roles = [
  "Flood Sensor",
  "Low Power Sensor",
  "High Power Sensor",
  "Environmental Sensor",
];
const devices: DeviceRecord[] = Array.from({ length: 40 }, (_, i) => ({
  id: `dev_${i}`,
  name: `Device ${i}`,
  type: i < 4 ? "linktap_valve" : i < 34 ? "shelly_sensor" : "network_device",
  role: roles[i % roles.length],
}));
localStorage.setItem("lt_devices", JSON.stringify(devices));
const levelList: TileLevel[] = ["ok", "warn", "crit", "none"];
const levels = Object.fromEntries(
  devices.map((d, i) => [d.id, levelList[i % 4] as TileLevel]),
);
const layout = {
  order: devices
    .slice(0, 20)
    .map((d) => d.id)
    .reverse(),
  hidden: ["dev_3"],
};
const issues: MergedEvent[] = devices.slice(0, 10).map((d, i) => ({
  ts: now - i * 1000,
  type: "warning",
  message: "weak",
  deviceId: d.id,
  deviceName: d.name ?? d.id,
}));

describe("a reading into a full 400-point history", () => {
  bench("recordReading", () => {
    localStorage.setItem(HIST, full);
    recordReading("bench", 13, now + 600_000);
  });
  bench("JSON.parse + JSON.stringify of it", () => {
    localStorage.setItem(HIST, full);
    localStorage.setItem(
      HIST,
      JSON.stringify(JSON.parse(localStorage.getItem(HIST) ?? "[]")),
    );
  });
});

describe("settings_updated over 40 tiles", () => {
  bench("natural order, resolveTileOrder, dashboardCounts", () => {
    const tiles = naturalTileOrder(getDevices(), levels);
    resolveTileOrder(
      tiles.map((d) => d.id),
      layout,
    );
    dashboardCounts(
      tiles.map((d) => ({
        id: d.id,
        name: d.name ?? d.id,
        level: levels[d.id] ?? "none",
      })),
      issues,
    );
  });
  bench("getDevices() only", () => {
    getDevices();
  });
});

describe("the trend over 400 points", () => {
  bench("trendGeometry + nearestPoint", () => {
    const g = trendGeometry(points);
    if (g) nearestPoint(g, 0.37);
  });
  bench("mapping the points", () => {
    points.map((p) => ({ x: p.t - now, y: p.v * 2 }));
  });
});
