// Every push reads the whole vehicle config and every cloud apply writes it back, with the
// vehicle's copy in lt_vehicles; the device list and the trip library are the large values.
// A vehicle with 200 device records and a 500 KB trip library against a default profile, in
// the same run.
import { bench, describe } from "vitest";
import {
  applyCloudVehicleConfig,
  getLocalVehicleConfig,
  VEHICLE_DEFAULT_CONFIG,
} from "../../web/src/core/configSync";

const VID = "v_bench0001";

const devices = JSON.stringify(
  Array.from({ length: 200 }, (_, i) => ({
    id: `tqm_sh_${String(i).padStart(9, "0")}`,
    type: "shelly",
    name: `Bilge sensor ${i}`,
    localIp: `192.168.8.${(i % 250) + 2}`,
    role: "flood",
    enabled: true,
    addedAt: 1767225600000 + i,
  })),
);
const trip = (i: number) => ({
  id: `trip_${i}`,
  name: `Passage ${i}`,
  stops: Array.from({ length: 40 }, (_, s) => ({ lat: 47.6 + s / 100, lon: -122.3 - s / 100 })),
});
let library = "[]";
for (let n = 1; library.length < 500_000; n++) {
  library = JSON.stringify(Array.from({ length: n * 4 }, (_, i) => trip(i)));
}

const bigDoc = { ...VEHICLE_DEFAULT_CONFIG, lt_devices: devices, lt_trip_library: library };

function seed(doc: Record<string, string>): void {
  localStorage.clear();
  for (const [k, v] of Object.entries(doc)) localStorage.setItem(k, v);
  localStorage.setItem("lt_active_vehicle_id", VID);
  localStorage.setItem("lt_vehicles", JSON.stringify({ [VID]: { id: VID, config: doc } }));
}

describe("one push read and one cloud apply", () => {
  bench(
    `200 devices and a ${Math.round(library.length / 1000)} KB trip library`,
    () => {
      getLocalVehicleConfig();
      applyCloudVehicleConfig(bigDoc);
    },
    { setup: () => seed(bigDoc) },
  );

  bench(
    "a default profile",
    () => {
      getLocalVehicleConfig();
      applyCloudVehicleConfig(VEHICLE_DEFAULT_CONFIG);
    },
    { setup: () => seed({ ...VEHICLE_DEFAULT_CONFIG }) },
  );
});
