// The cloud's sensor-state document of a Shelly device, turned into a status of the device's own
// "Shelly.GetStatus" shape, so every reader classifies one shape whichever road it came by.
import type { DeviceRecord } from '../core/VehicleManager';
import { readingNumber } from './readingNumber';
import { SHELLY_ROLES } from './shellyRoles';
import type { ShellyStatus } from './shellyValues';

const FLOOD_WORD = /flood|alarm|leak/i;
const FLOOD_CLEARED = /off|clear|inactive|dry/i;

function withNumbers(entries: Record<string, number | null>): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [key, value] of Object.entries(entries)) if (value !== null) out[key] = value;
  return out;
}

function switchOutput(out: unknown, event: string): string | null {
  if (out !== undefined && out !== null && String(out).trim() !== '') return String(out).trim();
  const word = event.toLowerCase();
  if (word === 'switch.on') return '1';
  if (word === 'switch.off') return '0';
  return null;
}

/** The status a sensor-state document stands for; {} when it holds nothing readable. */
export function sensorStateToStatus(role: unknown, doc: unknown): ShellyStatus {
  if (typeof doc !== 'object' || doc === null) return {};
  const d = doc as Record<string, unknown>;
  const status: Record<string, unknown> = {};

  const v = readingNumber(d.v);
  const vraw = readingNumber(d.vraw);
  if (v !== null || vraw !== null) {
    if (role === SHELLY_ROLES.shorePower) status['pm1:0'] = { voltage: v ?? vraw };
    else status['voltmeter:100'] = { id: 100, ...withNumbers({ voltage: vraw, xvoltage: v }) };
  }

  const tC = readingNumber(d.tC);
  if (tC !== null) status['temperature:0'] = { tC };
  const rh = readingNumber(d.rh);
  if (rh !== null) status['humidity:0'] = { rh };
  const batt = readingNumber(d.batt);
  if (batt !== null) status['devicepower:0'] = { battery: { percent: batt } };

  const event = typeof d.event === 'string' ? d.event : '';
  if (FLOOD_WORD.test(event)) status['flood:0'] = { alarm: !FLOOD_CLEARED.test(event) };

  const output = switchOutput(d.out, event);
  if (output !== null) {
    const w = readingNumber(d.w);
    status['switch:0'] = {
      output: output === '1' || output.toLowerCase() === 'true',
      ...(w !== null ? { apower: w } : {}),
    };
  }
  return status;
}

/**
 * A device that sleeps between reports: battery-powered by its record, or of a role whose
 * devices always are. Such a device answers on the LAN only while awake.
 */
export function isSleepyShelly(
  record: Readonly<Partial<DeviceRecord>> | null | undefined,
): boolean {
  if (!record) return false;
  return (
    record.batteryPowered === true ||
    record.role === SHELLY_ROLES.flood ||
    record.role === SHELLY_ROLES.environment
  );
}
