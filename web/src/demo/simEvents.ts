// The event simulator's events: typical alarm and status entries written into the demo
// vehicle's device logs, so the dashboard, its issues and the Alerts page can be exercised
// without a boat full of devices.
import { appendDeviceEvent, type DeviceEventType } from '../alarms/eventLog';
import { dispatchSettingsUpdated } from '../core/windowEvents';

export type SimGroup = 'Water' | 'Power' | 'Flood' | 'Climate';

export interface SimEvent {
  id: string;
  label: string;
  icon: string;
  group: SimGroup;
  /** The button's colour and the logged entry's type. */
  tone: DeviceEventType;
  deviceId: string;
  message: string;
}

export const SIM_EVENTS: readonly SimEvent[] = Object.freeze([
  {
    id: 'valve-open',
    label: 'Valve opened',
    icon: '💧',
    group: 'Water',
    tone: 'info',
    deviceId: 'demo-valve',
    message: 'Fresh-water valve opened — flowing 7.9 L/min.',
  },
  {
    id: 'valve-close',
    label: 'Valve closed',
    icon: '⏹️',
    group: 'Water',
    tone: 'info',
    deviceId: 'demo-valve',
    message: 'Fresh-water valve closed.',
  },
  {
    id: 'flood-on',
    label: 'Flood alarm',
    icon: '🚨',
    group: 'Flood',
    tone: 'danger',
    deviceId: 'demo-flood',
    message: '🚨 Flood detected in the bilge — fresh-water valve auto-closed (safety shutoff).',
  },
  {
    id: 'flood-clear',
    label: 'Flood clear',
    icon: '✅',
    group: 'Flood',
    tone: 'success',
    deviceId: 'demo-flood',
    message: 'Bilge dry again — flood cleared. Valve safe to reopen.',
  },
  {
    id: 'shore-lost',
    label: 'Shore power lost',
    icon: '🔌',
    group: 'Power',
    tone: 'danger',
    deviceId: 'demo-shore',
    message: 'Shore power lost — 0 V at the inlet. Running on the house bank.',
  },
  {
    id: 'shore-high',
    label: 'Shore over-voltage',
    icon: '⚡',
    group: 'Power',
    tone: 'warning',
    deviceId: 'demo-shore',
    message: 'Shore over-voltage — 133 V at the inlet.',
  },
  {
    id: 'house-low',
    label: 'House battery low',
    icon: '🪫',
    group: 'Power',
    tone: 'danger',
    deviceId: 'demo-house-batt',
    message: 'House battery critical — 11.6 V. Shed loads.',
  },
  {
    id: 'house-charge',
    label: 'House charging',
    icon: '🔋',
    group: 'Power',
    tone: 'success',
    deviceId: 'demo-house-batt',
    message: 'House battery charging — 14.1 V on solar/charger.',
  },
  {
    id: 'engine-low',
    label: 'Engine battery low',
    icon: '🪫',
    group: 'Power',
    tone: 'warning',
    deviceId: 'demo-engine-batt',
    message: 'Engine battery low — 11.9 V.',
  },
  {
    id: 'freeze',
    label: 'Freeze warning',
    icon: '🧊',
    group: 'Climate',
    tone: 'danger',
    deviceId: 'demo-climate',
    message: '🧊 Cabin at 0.5 °C — freeze risk. Heater may have failed.',
  },
  {
    id: 'heat',
    label: 'Cabin heat',
    icon: '🥵',
    group: 'Climate',
    tone: 'warning',
    deviceId: 'demo-climate',
    message: 'Cabin hot — 36 °C. Ventilation recommended.',
  },
  {
    id: 'reefer-warm',
    label: 'Reefer warming',
    icon: '🌡️',
    group: 'Climate',
    tone: 'warning',
    deviceId: 'demo-fridge',
    message: 'Reefer warming — 11 °C. Check the box / power.',
  },
] satisfies SimEvent[]);

/** The groups in display order, with their icons. */
export const SIM_GROUPS: readonly { name: SimGroup; icon: string }[] = Object.freeze([
  { name: 'Water', icon: '💧' },
  { name: 'Power', icon: '🔋' },
  { name: 'Flood', icon: '🚨' },
  { name: 'Climate', icon: '🌡️' },
]);

export const TONE_COLOURS: Readonly<Record<DeviceEventType, string>> = Object.freeze({
  danger: '#b3271b',
  warning: '#f59e0b',
  success: '#0b7a4c',
  info: '#0b7a4c',
});

// One of each alarm kind, then the valve: the valve entry is the newest and heads the activity.
const FIRE_ALL_ORDER = [
  'flood-on',
  'shore-lost',
  'house-low',
  'engine-low',
  'freeze',
  'reefer-warm',
  'valve-open',
] as const;

export function simEvent(id: string): SimEvent {
  const found = SIM_EVENTS.find((e) => e.id === id);
  if (!found) throw new Error(`no simulated event ${id}`);
  return found;
}

/** Logs the event on its device, then tells every view. */
export function fireSimEvent(event: SimEvent, now: number = Date.now()): void {
  appendDeviceEvent(event.deviceId, { ts: now, type: event.tone, message: event.message });
  dispatchSettingsUpdated();
}

/** Fires the alarm set, the n-th at now + n ms, so the logs keep their order. */
export function fireAllSimEvents(now: number = Date.now()): void {
  FIRE_ALL_ORDER.forEach((id, n) => fireSimEvent(simEvent(id), now + n));
}
