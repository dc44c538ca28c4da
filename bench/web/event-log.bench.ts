// The dashboard and the Alerts page merge every device's event log and pick the open issues
// on each settings_updated, which the GPS loop can raise about once a second. This compares
// that work with only reading and parsing the same logs, in the same run.
import { bench, describe } from "vitest";
import {
  activeIssues,
  collectDeviceEvents,
  readDeviceLog,
  type DeviceEvent,
} from "../../web/src/alarms/eventLog";

const DEVICES = 50;
const ENTRIES = 50;
const now = Date.parse("2026-03-01T12:00:00Z");
const types: DeviceEvent["type"][] = ["info", "warning", "danger", "success"];

localStorage.clear();
const devices = Array.from({ length: DEVICES }, (_, d) => ({
  id: `tqm_sh_${d}`,
  name: `Sensor ${d}`,
}));
for (const [d, device] of devices.entries()) {
  const log: DeviceEvent[] = Array.from({ length: ENTRIES }, (_, i) => ({
    ts: now - (i * DEVICES + d) * 60_000,
    type: types[(d + i) % types.length] as DeviceEvent["type"],
    message: `${device.name}: reading ${i} of the day, voltage 12.${i % 10} V`,
  }));
  localStorage.setItem(`lt_event_log_${device.id}`, JSON.stringify(log));
}

describe(`${DEVICES} devices with ${ENTRIES} entries each, read from the profile`, () => {
  bench("collectDeviceEvents + activeIssues", () => {
    activeIssues(collectDeviceEvents(devices), now);
  });

  bench("reading and parsing the logs only", () => {
    for (const device of devices) readDeviceLog(device.id);
  });
});
