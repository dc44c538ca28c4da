// What the panel knows of the current run: from the server-observed state when the cloud
// reports the run's fields, else from the panel's own targets. Also the volume texts of the
// panel's meters, which read the same limits.
import { NO_LIMIT_LITRES } from '../valveExecutor';
import type { VolumeSource } from '../session/types';
import type { ServerValveState } from '../valveState';
import { toUserUnit, volumeUnitLabel, type UnitSystem } from './units';

export type RunSource = 'hub' | 'app' | 'unknown';

export interface RunInfo {
  durationSecs: number;
  remainSecs: number;
  capLitres: number;
  capKnown: boolean;
  startedExternally: boolean;
  source: RunSource;
  runMode?: string;
}

/** A volume of 9999 L or more is a run without a volume limit (a wash-down). */
export function limitLitres(litres: number): number {
  return litres >= NO_LIMIT_LITRES ? 0 : litres;
}

export function runInfo(
  server: ServerValveState | null,
  targetDurationSecs: number,
  targetVolumeL: number,
): RunInfo {
  if (
    server &&
    (server.runProvenance !== undefined ||
      server.runDurationSecs !== undefined ||
      server.runCapLitres !== undefined)
  ) {
    return {
      durationSecs: server.runDurationSecs ?? 0,
      remainSecs: server.remainSecs ?? 0,
      capLitres: server.runCapLitres ?? 0,
      capKnown: server.runCapLitres !== undefined,
      startedExternally: server.runProvenance === 'adopted',
      source: 'hub',
      runMode: server.runMode,
    };
  }
  const hasDuration = targetDurationSecs > 0;
  const hasVolume = targetVolumeL > 0;
  return {
    durationSecs: targetDurationSecs,
    remainSecs: 0,
    capLitres: limitLitres(targetVolumeL),
    capKnown: hasVolume,
    startedExternally: !hasDuration && !hasVolume,
    source: hasDuration || hasVolume ? 'app' : 'unknown',
  };
}

/** A volume in the user's unit, two decimals, with its unit word. */
export function volumeText(litres: number, unit: UnitSystem): string {
  return `${toUserUnit(litres, unit).toFixed(2)} ${volumeUnitLabel(unit)}`;
}

export function capText(info: Pick<RunInfo, 'capKnown' | 'capLitres'>, unit: UnitSystem): string {
  if (!info.capKnown) return 'Unknown';
  return info.capLitres <= 0 ? 'No limit' : volumeText(info.capLitres, unit);
}

/** What the run has used so far: the shown volume less its offset while watering, else 0. */
export function consumedLitres(isWatering: boolean, volumeL: number, offsetL: number): number {
  return isWatering ? Math.max(0, volumeL - offsetL) : 0;
}

export interface VolumeView {
  value: string;
  unit: string;
}

export function consumedView(
  isWatering: boolean,
  consumedL: number,
  source: VolumeSource,
  unit: UnitSystem,
): VolumeView {
  if (isWatering && source === 'none') return { value: '—', unit: 'not measurable off-boat' };
  const estimated = source === 'estimated';
  return {
    value: `${estimated ? '~' : ''}${toUserUnit(consumedL, unit).toFixed(2)}`,
    unit: `${volumeUnitLabel(unit)}${estimated ? ' (estimated)' : ''}`,
  };
}

/** " / <target> <unit> Limit" under a set volume target; "" without one (or without a limit). */
export function limitSuffix(targetVolumeL: number, unit: UnitSystem): string {
  const target = limitLitres(targetVolumeL);
  return target > 0 ? ` / ${volumeText(target, unit)} Limit` : '';
}

export const VOLUME_NOT_MEASURABLE_TEXT = 'Unknown — volume isn’t measurable away from the boat';

export function remainingVolumeText(
  info: RunInfo,
  targetVolumeL: number,
  consumedL: number,
  source: VolumeSource,
  unit: UnitSystem,
): string {
  const hasTarget = targetVolumeL > 0;
  if (!hasTarget && !info.capKnown) return 'Unknown';
  const cap = hasTarget ? limitLitres(targetVolumeL) : info.capLitres;
  if (cap <= 0) return capText({ capKnown: true, capLitres: cap }, unit);
  if (source === 'none') return VOLUME_NOT_MEASURABLE_TEXT;
  const prefix = source === 'estimated' ? '~' : '';
  return prefix + volumeText(Math.max(0, cap - consumedL), unit);
}

/** Seconds left in the run: the valve's own count (with its offset), else the cloud's. */
export function timeLeftSecs(
  remainSecs: number,
  durationOffsetSecs: number,
  info: RunInfo,
): number {
  return remainSecs > 0 ? Math.max(0, remainSecs + durationOffsetSecs) : info.remainSecs;
}

export function hoursMinutesText(secs: number): string {
  if (!(secs > 0)) return 'Unknown / Infinite';
  const h = Math.floor(secs / 3600);
  const m = Math.floor((secs % 3600) / 60);
  return `${h}h ${m}m`;
}

/** The run's progress in percent (0..100), or null while its length is unknown. */
export function progressPercent(
  targetDurationSecs: number,
  remainSecs: number,
  info: RunInfo,
): number | null {
  const total = targetDurationSecs > 0 ? targetDurationSecs : info.durationSecs;
  if (!(total > 0)) return null;
  const left = remainSecs > 0 ? remainSecs : info.remainSecs;
  const pct = 100 - (left / Math.max(1, total)) * 100;
  return Math.min(100, Math.max(0, pct));
}
