// The panel's status lines and button labels, from the live state and the panel's flags.
import { formatTimeInZone } from '../../core/vehicleLocation';
import type { CommandLoading } from '../session/types';
import type { ServerValveState } from '../valveState';

export const LOW_BATTERY_PERCENT = 15;

export function batteryView(battery: number): { text: string; low: boolean } {
  if (battery === 0) return { text: '—', low: false };
  return { text: `${battery}%`, low: battery > 0 && battery < LOW_BATTERY_PERCENT };
}

export function linkText(isRfLinked: boolean, signal: number): string {
  if (!isRfLinked) return 'GATEWAY OFFLINE';
  return signal > 0 ? `LINK OK (${signal}%)` : 'LINK OK';
}

export interface RoadFlags {
  connected: boolean;
  /** Local polling on and a gateway address set. */
  local: boolean;
  /** Cloud polling on and a user signed in. */
  cloud: boolean;
}

export function connectionText({ connected, local, cloud }: RoadFlags): string {
  if (!connected) return 'DISCONNECTED';
  if (cloud && local) return 'CLOUD & LOCAL CONNECTED';
  if (cloud) return 'CLOUD CONNECTED';
  if (local) return 'LOCAL CONNECTED';
  return 'CONNECTED';
}

export function refreshText(local: boolean): string {
  return `Data refreshed every ${local ? '5s (local)' : '31s (cloud)'}`;
}

export function lastUpdateText(lastUpdated: number | null): string {
  return ` • Last update: ${lastUpdated === null ? 'Never' : formatTimeInZone(lastUpdated)}`;
}

/** The server-observed line, or null while the cloud has reported nothing for the valve. */
export function serverObservedText(state: ServerValveState | null): string | null {
  if (!state || !(state.at > 0)) return null;
  const open = state.isWatering === true;
  let text = `☁️ Server-observed: ${open ? 'OPEN' : 'CLOSED'}`;
  if (open && typeof state.flow === 'number') text += ` · ${state.flow.toFixed(1)} L/min`;
  if (typeof state.battery === 'number') text += ` · 🔋 ${state.battery}%`;
  return `${text} · ${formatTimeInZone(state.at)}`;
}

export function valveStatusText(
  isRfLinked: boolean,
  isWatering: boolean,
  lastUpdated: number | null,
): string {
  if (isRfLinked) return isWatering ? 'OPEN (WATERING)' : 'CLOSED (SECURE)';
  const last = lastUpdated !== null ? ` (last report ${formatTimeInZone(lastUpdated)})` : '';
  return `⚠ UNKNOWN — GATEWAY OFFLINE${last}`;
}

/** "<remaining ÷ 60, one decimal> mins remaining" while watering, else "Waiting for flow...". */
export function minutesRemainingText(isWatering: boolean, remainSecs: number): string {
  return isWatering ? `${(remainSecs / 60).toFixed(1)} mins remaining` : 'Waiting for flow...';
}

export function targetTimeText(profile: {
  daily: boolean;
  hours: number;
  minutes: number;
}): string {
  return profile.daily ? 'Daily' : `${profile.hours} hr ${profile.minutes} min`;
}

export function normalRunButtonText(loading: CommandLoading, isWatering: boolean): string {
  if (loading === 'start') return '⏳ STARTING...';
  if (loading === 'stop') return '⏳ STOPPING...';
  return isWatering ? '🛑 STOP CURRENT CYCLE FIRST' : '▶ START NORMAL RUN';
}

export function washDownButtonText(isWatering: boolean, washDownInProgress: boolean): string {
  if (!isWatering) return '🌊 START WASH DOWN';
  return washDownInProgress ? '🌊 RESTART WASH DOWN' : '🌊 OVERRIDE WITH WASH DOWN';
}

export function stopButtonText(loading: CommandLoading): string {
  return `🛑 ${loading === 'stop' ? 'STOPPING...' : 'Stop Water (Close Valve)'}`;
}

export function delayNoteText(minutes: number, seconds: number): string {
  return `Delayed start activated. Tank fill will start in ${minutes}m ${seconds}s.`;
}

export const DELAYED_FILL_CANCELLED_TEXT = 'Delayed tank fill cancelled.';
export const MONITOR_ONLY_NOTE =
  '🔒 Monitor-only access — you can view status but not operate this device.';
export const ALARM_BANNER_TEXT = '🚨 ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE 🚨';

/** Wash-down choices: minutes and their labels. */
export const WASH_DOWN_CHOICES: readonly { minutes: number; label: string }[] = Object.freeze([
  { minutes: 5, label: '5 Minutes' },
  { minutes: 15, label: '15 Minutes' },
  { minutes: 30, label: '30 Minutes' },
  { minutes: 60, label: '60 Minutes' },
  { minutes: 120, label: '2 Hours' },
  { minutes: 240, label: '4 Hours' },
  { minutes: 480, label: '8 Hours' },
  { minutes: 720, label: '12 Hours' },
]);
