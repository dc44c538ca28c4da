// The Cloud Update Schedule: how often every enrolled router of the vehicle sends its routine
// status check-ins. The choice is kept in the local profile and sent to each router as its
// interval verb; alerts never wait for it.
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { queueAgentCommand } from './agentClient';

export type SchedulePresetId = 'saver' | 'regular' | 'often' | 'constant';

export interface SchedulePreset {
  id: SchedulePresetId;
  label: string;
  seconds: number;
  text: string;
  verb: string;
}

export const SCHEDULE_KEY = 'lt_cloud_update_sec';
export const DEFAULT_SCHEDULE: SchedulePresetId = 'regular';

export const CLOUD_SCHEDULE_PRESETS: readonly SchedulePreset[] = Object.freeze([
  {
    id: 'saver',
    label: 'Saver',
    seconds: 1800,
    text: 'A status update every 30 minutes. Lightest on battery and cellular data.',
    verb: 'interval_saver',
  },
  {
    id: 'regular',
    label: 'Regular',
    seconds: 900,
    text: 'A status update every 15 minutes.',
    verb: 'interval_regular',
  },
  {
    id: 'often',
    label: 'Often',
    seconds: 300,
    text: 'A status update every 5 minutes.',
    verb: 'interval_often',
  },
  {
    id: 'constant',
    label: 'Constant',
    seconds: 30,
    text: 'A status update every 30 seconds — the fastest the plan allows.',
    verb: 'interval_constant',
  },
]);

export function presetOf(id: SchedulePresetId): SchedulePreset {
  return CLOUD_SCHEDULE_PRESETS.find((p) => p.id === id) as SchedulePreset;
}

/** The stored preset id; a missing or unknown one reads as the default. */
export function scheduleChoice(stored: string | null | undefined): SchedulePresetId {
  const found = CLOUD_SCHEDULE_PRESETS.find((p) => p.id === stored);
  return found ? found.id : DEFAULT_SCHEDULE;
}

/** The selector's text of a preset: its label and its text without "A status update ". */
export function presetOptionText(preset: SchedulePreset): string {
  return `${preset.label} — ${preset.text.replace(/^A status update /, '')}`;
}

/** An interval as the card says it: seconds under a minute, else whole minutes or the hour. */
export function intervalText(seconds: number): string {
  if (seconds < 60) return `Every ${seconds} seconds`;
  const minutes = Math.round(seconds / 60);
  if (minutes === 60) return 'Every hour';
  return `Every ${minutes} minute${minutes > 1 ? 's' : ''}`;
}

/** The vehicle's routers that hold a device credential. */
export function enrolledRouters(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return devices.filter(
    (d) =>
      d.type === 'network_device' &&
      d.hubRole !== true &&
      !d.id.startsWith('hub_') &&
      d.netAgentEnrolled === true,
  );
}

export interface ScheduleSent {
  sent: number;
  total: number;
}

/** Sends the preset's verb to every enrolled router of vehicle `vid` at once; never rejects. */
export async function sendSchedule(
  vid: string,
  preset: SchedulePresetId,
  devices: readonly DeviceRecord[] = getDevices(),
): Promise<ScheduleSent> {
  const routers = enrolledRouters(devices);
  if (!vid || routers.length === 0) return { sent: 0, total: routers.length };
  const verb = presetOf(scheduleChoice(preset)).verb;
  const results = await Promise.allSettled(routers.map((r) => queueAgentCommand(r.id, verb)));
  const sent = results.filter((r) => r.status === 'fulfilled' && r.value.ok).length;
  return { sent, total: routers.length };
}

/** The line after a choice, by how many routers took it. */
export function scheduleResultText({ sent, total }: ScheduleSent): string {
  if (total === 0) return 'Saved.';
  if (sent === total) {
    return total === 1
      ? 'Saved, and sent to the router — it applies at the next check-in.'
      : `Saved, and sent to ${total} routers — it applies at the next check-in.`;
  }
  return `Saved. ${sent} of ${total} routers updated — the rest will pick it up on their next check-in.`;
}

export const FASTER_UPDATES_TEXT =
  'Faster updates use more cellular data and more battery on the devices that report.';
