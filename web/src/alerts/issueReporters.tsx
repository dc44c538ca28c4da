// The Alerts page's live reporters: one hidden element per device that follows the device's
// own reading and tells the page while it is critical, and withdraws when it no longer is.
import { useEffect, useRef } from 'react';
import type { LiveIssue } from '../alarms/eventLog';
import type { DeviceRecord } from '../core/VehicleManager';
import { classifyShellyReading, useShellyStatus, type ShellyReading } from '../shelly';
import {
  getValveAlarm,
  useValveServerState,
  valveStatusLevel,
  type ServerValveState,
} from '../valve';

/** A device's live row, or null to withdraw it. */
export type ReportIssue = (deviceId: string, issue: LiveIssue | null) => void;

export const VALVE_FALLBACK_NAME = 'Fresh Water Valve';

const named = (v: unknown) => (typeof v === 'string' && v.trim() !== '' ? v : '');

/** The valve's alarm in capitals while it is critical; else null. */
export function valveIssueMessage(state: ServerValveState | null): string | null {
  if (valveStatusLevel(state) !== 'crit') return null;
  const alarm = getValveAlarm(state);
  return alarm === null ? null : alarm.toUpperCase();
}

/** "CRITICAL · 11.80 V" while the reading is critical (the value alone without a badge). */
export function shellyIssueMessage(reading: ShellyReading): string | null {
  if (reading.level !== 'crit') return null;
  if (!reading.badge) return reading.primary;
  return `${reading.badge.t} · ${reading.primary}${reading.unit ? ` ${reading.unit}` : ''}`;
}

export function shellyIssueName(device: DeviceRecord): string {
  return named(device.name) || named(device.role) || device.id;
}

/**
 * Reports `message` under the device whenever it or the name changes, and withdraws the row
 * when the message goes and when the reporter unmounts.
 */
function useIssueReport(
  deviceId: string,
  deviceName: string,
  message: string | null,
  onReport: ReportIssue,
): void {
  const report = useRef(onReport);
  useEffect(() => {
    report.current = onReport;
  });
  useEffect(() => {
    report.current(deviceId, message === null ? null : { deviceId, deviceName, message });
  }, [deviceId, deviceName, message]);
  useEffect(() => () => report.current(deviceId, null), [deviceId]);
}

export interface IssueReporterProps {
  device: DeviceRecord;
  onReport: ReportIssue;
}

export function ValveIssueReporter({ device, onReport }: IssueReporterProps) {
  const state = useValveServerState(named(device.linktapDeviceId) || device.id);
  useIssueReport(
    device.id,
    named(device.name) || VALVE_FALLBACK_NAME,
    valveIssueMessage(state),
    onReport,
  );
  return null;
}

/** For an enabled record only: a disabled one is neither read nor reported. */
export function ShellyIssueReporter({ device, onReport }: IssueReporterProps) {
  const { data } = useShellyStatus(device);
  const message = shellyIssueMessage(classifyShellyReading(device, data));
  useIssueReport(device.id, shellyIssueName(device), message, onReport);
  return null;
}
