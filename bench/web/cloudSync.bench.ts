// What the cloud sync does with each answer of the active vehicle's document and at each 12 s
// check: compare it with the local values and, when it differs, apply it to the profile. A
// document with 200 device records and a 500 KB trip library against a default document, in
// the same run; the unchanged case is the common one (every check of a quiet vehicle).
import { bench, describe } from "vitest";
import {
  applyCloudVehicleConfig,
  cloudConfigDiffers,
  VEHICLE_DEFAULT_CONFIG,
} from "../../web/src/core/configSync";
import { localValues } from "../../web/src/core/vehicleSync";

const VID = "v_bench0002";

const devices = JSON.stringify(
  Array.from({ length: 200 }, (_, i) => ({
    id: `tqm_sh_${String(i).padStart(9, "0")}`,
    type: "shelly_sensor",
    role: "Flood Sensor",
    name: `Bilge sensor ${i}`,
    localIp: `192.168.8.${(i % 250) + 2}`,
    shellyDeviceId: `shellyflood-${i.toString(16).padStart(12, "0")}`,
    enabled: true,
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

const big: Record<string, string> = {
  ...VEHICLE_DEFAULT_CONFIG,
  lt_vessel_name: "Big Boat",
  lt_devices: devices,
  lt_trip_library: library,
};
const small: Record<string, string> = { ...VEHICLE_DEFAULT_CONFIG };

function seed(doc: Record<string, string>): void {
  localStorage.clear();
  for (const [k, v] of Object.entries(doc)) localStorage.setItem(k, v);
  localStorage.setItem("lt_active_vehicle_id", VID);
  localStorage.setItem("lt_vehicles", JSON.stringify({ [VID]: { id: VID, config: doc } }));
}

/** One answer: compared, and applied when it differs. */
function answer(doc: Record<string, string>): void {
  if (cloudConfigDiffers(localValues(VID), doc)) applyCloudVehicleConfig(doc);
}

describe("a changed document: compare and apply", () => {
  // Each iteration sees a new name, so each one applies.
  let n = 0;
  bench(
    `200 devices and a ${Math.round(library.length / 1000)} KB trip library`,
    () => answer({ ...big, lt_vessel_name: `Big Boat ${n++}` }),
    { setup: () => seed(big) },
  );
  bench(
    "a default document",
    () => answer({ ...small, lt_vessel_name: `Boat ${n++}` }),
    { setup: () => seed(small) },
  );
});

describe("an unchanged document: compare only", () => {
  bench(`200 devices and a ${Math.round(library.length / 1000)} KB trip library`, () => answer(big), {
    setup: () => seed(big),
  });
  bench("a default document", () => answer(small), { setup: () => seed(small) });
});
