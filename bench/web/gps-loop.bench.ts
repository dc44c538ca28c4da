// The GPS loop listens to settings_updated, which its own saved fixes raise (about once a second
// per live source at sea), to see whether the sources changed. With 200 device records and
// unchanged sources that check runs against parsing the device list alone; and one live fix
// through the decider and the store (whose dispatch runs the check) against a bare write of the
// same record, in the same run.
import { afterAll, bench, describe } from "vitest";
import { emitWindowEvent } from "../../web/src/core/windowEvents";
import { createFixDecider, writeVehicleLocation } from "../../web/src/position/gpsSmart";
import { startGpsSourceLoop } from "../../web/src/position/useGpsSourceLoop";

const devices = JSON.stringify([
  {
    id: "tqm_gps_benchnmea",
    type: "gps_source",
    name: "Chartplotter",
    gpsSource: "nmea",
    gpsHost: "192.168.8.20",
    gpsPort: 10110,
    gpsMode: "listen",
  },
  {
    id: "tqm_net_001122334455",
    type: "network_device",
    name: "Cabin router",
    netVendor: "glinet",
    netHost: "192.168.8.1",
    netProvidesGps: true,
    netGpsPollSec: 60,
  },
  ...Array.from({ length: 198 }, (_, i) => ({
    id: `tqm_sh_${String(i).padStart(9, "0")}`,
    type: "shelly_sensor",
    role: "Flood Sensor",
    name: `Bilge sensor ${i}`,
    localIp: `192.168.8.${(i % 250) + 2}`,
    shellyDeviceId: `shellyflood-${i.toString(16).padStart(12, "0")}`,
    enabled: true,
  })),
]);

localStorage.clear();
localStorage.setItem("lt_devices", devices);
localStorage.setItem("lt_active_vehicle_id", "v_bench0046");
const stop = startGpsSourceLoop();
afterAll(stop);

describe("200 device records, sources unchanged", () => {
  bench("the loop's settings_updated handler", () => {
    emitWindowEvent("settings_updated");
  });

  bench("JSON.parse of lt_devices only", () => {
    JSON.parse(localStorage.getItem("lt_devices") ?? "[]");
  });
});

describe("one live fix", () => {
  const decide = createFixDecider(120_000);
  let now = Date.parse("2026-06-01T12:00:00Z");
  const fix = { lat: 43.2951, lon: 5.3639, acc: 4 };
  const record = JSON.stringify({ ...fix, ts: now, src: "nmea" });

  // A minute apart, so every fix is saved.
  bench("decide + writeVehicleLocation (and the loop's check)", () => {
    now += 61_000;
    if (decide(fix, now).save) writeVehicleLocation({ ...fix, ts: now, src: "nmea" });
  });

  bench("a bare setItem of the same record", () => {
    localStorage.setItem("lt_vehicle_location", record);
  });
});
