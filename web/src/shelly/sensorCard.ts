// What a Shelly sensor card shows, worked out from its record and reading: the title, the trend's
// values and scale, the captions, the signal line, the last report, the switch's button and the
// texts without a reading. The card component only lays these out.
import * as profileStorage from '../core/profileStorage';
import type { DeviceRecord } from '../core/VehicleManager';
import { classifyRssi, rssiLabel, rssiText } from './rssi';
import { SHELLY_COLORS } from './shellyColors';
import { SHELLY_ROLES } from './shellyRoles';
import type { ProfileReader, ShellyThresholds } from './shellyThresholds';
import {
  floodState,
  readBatteryVoltage,
  readShoreVoltage,
  temperatureC,
  type ShellyStatus,
} from './shellyValues';
import type { SparkThreshold } from './sparkline';
import type { ShellySource } from './useShellyStatus';

export const READ_NOW_HINT = 'Read now (device must be awake)';
export const ASLEEP_TEXT = '🔋 Battery sensor — asleep.';
export const ASLEEP_HINT =
  'Real-time alerts arrive via push. Press the device button to wake it, then tap 🔄.';
export const LOADING_TEXT = 'Loading…';
export const UNKNOWN_TYPE_TEXT = 'Unknown Shelly Type';
export const VIEW_ONLY_TEXT = 'Your role on this vehicle is view-only.';
export const OFF_LAN_NOTE =
  'Switching needs to be on the vehicle’s network. State shown here is the last report.';
export const SIGNAL_HINT =
  'Signal strength is measured over the local network connection to the device. It is not reported through the cloud, so off-LAN it stays at the last on-LAN reading.';

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The device's name, else its role. */
export function cardTitle(record: Readonly<DeviceRecord>): string {
  return text(record.name) || `Shelly ${text(record.role)}`.trim();
}

// --- the trend ---------------------------------------------------------------------------------

export const TREND_LENGTH = 40;

/** The value a reading adds to the trend (shore volts, battery volts, °C); null for none. */
export function trendValue(
  record: Readonly<DeviceRecord>,
  status: ShellyStatus,
  storage: ProfileReader = profileStorage,
): number | null {
  switch (record.role) {
    case SHELLY_ROLES.shorePower:
      return readShoreVoltage(status);
    case SHELLY_ROLES.battery:
      return readBatteryVoltage(status, storage);
    case SHELLY_ROLES.environment:
      return temperatureC(status);
    default:
      return null;
  }
}

/** The trend with `value` appended, the oldest dropped past its length. */
export function appendTrend(points: readonly number[], value: number | null): readonly number[] {
  if (value === null) return points;
  return [...points, value].slice(-TREND_LENGTH);
}

/** A threshold as a caption shows it: the number's own text (15 shows "15"). */
const numberText = (n: number) => String(n);

/** A battery trend is drawn a little beyond its outer thresholds, with all five marked. */
export function batteryTrendScale(th: ShellyThresholds): {
  min: number;
  max: number;
  thresholds: SparkThreshold[];
} {
  return {
    min: th.battCrit - 0.4,
    max: th.battOver + 0.4,
    thresholds: [
      { v: th.battCrit, color: SHELLY_COLORS.critical },
      { v: th.battLow, color: SHELLY_COLORS.cardAmber },
      { v: th.battNormal, color: SHELLY_COLORS.off },
      { v: th.battCharge, color: SHELLY_COLORS.good },
      { v: th.battOver, color: SHELLY_COLORS.critical },
    ],
  };
}

export function batteryCaption(th: ShellyThresholds): string {
  const marks = [th.battCrit, th.battLow, th.battCharge, th.battOver].map(numberText).join(' / ');
  return `Voltage trend · nominal ${numberText(th.battNormal)} V · thresholds ${marks} V`;
}

export function shoreNominalText(th: ShellyThresholds): string {
  return `nominal ${numberText(th.shoreNormal)} V`;
}

// --- a flood sensor's last change --------------------------------------------------------------

export interface WetChange {
  wet: boolean;
  at: number;
}

/**
 * The wet/dry change a new reading makes, seen while the card is shown: null when there was no
 * earlier reading to compare with or the state is the same.
 */
export function wetChange(
  record: Readonly<DeviceRecord>,
  previous: ShellyStatus | null,
  next: ShellyStatus,
  at: number,
): WetChange | null {
  if (record.role !== SHELLY_ROLES.flood || previous === null) return null;
  const wet = floodState(next);
  return wet === floodState(previous) ? null : { wet, at };
}

// --- the signal line and the last report -------------------------------------------------------

/** How long an RSSI read over the LAN counts as current. */
export const SIGNAL_FRESH_MS = 60_000;

export interface SignalView {
  /** "📶 Good signal · -62 dBm". */
  text: string;
  /** Red for a weak signal, orange for a marginal one; null otherwise. */
  color: string | null;
  /** Whether the figure is a current LAN measurement rather than the last one known. */
  onLan: boolean;
}

export function signalView(
  dbm: number,
  measuredAt: number,
  { sleepy, source, now }: { sleepy: boolean; source: ShellySource | null; now: number },
): SignalView {
  const cls = classifyRssi(dbm, { sleepy });
  const { icon, text: label } = rssiLabel(cls);
  return {
    text: `${icon} ${label} · ${rssiText(dbm)}`,
    color:
      cls === 'poor' ? SHELLY_COLORS.critical : cls === 'marginal' ? SHELLY_COLORS.cardAmber : null,
    onLan: !sleepy && source === 'local' && now - measuredAt < SIGNAL_FRESH_MS,
  };
}

const ALARM_EVENT = /alarm|flood|leak/i;
const CLEARED_EVENT = /off|clear|inactive/i;

/** Whether a reported event word is an alarm (and not its all-clear). */
export function isAlarmReport(event: string): boolean {
  return ALARM_EVENT.test(event) && !CLEARED_EVENT.test(event);
}

// --- without a reading, and the switch ---------------------------------------------------------

export type NoReadingView =
  { kind: 'asleep' } | { kind: 'error'; text: string } | { kind: 'loading' };

/**
 * What a card without a reading says. A sleepy device's reader reports no error when the device
 * does not answer, so a finished read that found nothing says it is asleep; only a read still
 * running (or none yet) is loading.
 */
export function noReadingView({
  sleepy,
  error,
  lastReadFailed,
}: {
  sleepy: boolean;
  error: string | null;
  lastReadFailed: boolean;
}): NoReadingView {
  if (sleepy) return lastReadFailed || error !== null ? { kind: 'asleep' } : { kind: 'loading' };
  return error !== null ? { kind: 'error', text: error } : { kind: 'loading' };
}

export interface SwitchButtonView {
  label: string;
  disabled: boolean;
  /** The device has no LAN address to switch it at. */
  offLan: boolean;
}

export function switchButtonView({
  on,
  busy,
  hasLan,
}: {
  on: boolean | null;
  busy: boolean;
  hasLan: boolean;
}): SwitchButtonView {
  return {
    label: busy ? 'Working…' : on === true ? 'Turn off' : 'Turn on',
    disabled: busy || on === null || !hasLan,
    offLan: !hasLan,
  };
}
