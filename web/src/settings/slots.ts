// The places where other features plug into the Settings page. Each renders nothing (or does
// nothing) until its feature replaces it here; the page and its cards import only from this
// file, so filling a slot is a one-line change.
import type { ComponentType } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import type { DeviceMaintenanceHandlers, DevicePanels } from '../devices/deviceListTypes';
import { LinkTapSettingsPanel } from '../valve/LinkTapSettingsPanel';
import {
  loadNormalRunValues,
  migrateAllNormalRuns,
  saveNormalRunInput,
  type NormalRunValues,
} from '../valve/normalRunSettings';
import type { SettingsSnapshot } from './settingsSnapshot';

/** A part of a tab that reads and edits the bound settings. */
export interface SnapshotSlotProps {
  snapshot: SettingsSnapshot;
  update: (patch: Partial<SettingsSnapshot>) => void;
}

const nothing = () => null;

// Devices tab, "Advanced Options": battery and shore-power thresholds.
export const AlertThresholds: ComponentType<SnapshotSlotProps> = nothing;

// Notifications tab, in its order.
export const NotificationSync: ComponentType<SnapshotSlotProps> = nothing;
/** "Alarms on this device", over `notificationsEnabled`, `alertOffline` and the alarm fields. */
export const DeviceAlarms: ComponentType<SnapshotSlotProps> = nothing;
/** "My notifications"; its edit-contact action goes to the account view. */
export const MyNotifications: ComponentType<SnapshotSlotProps> = nothing;
export const OfflineAlertTimings: ComponentType<SnapshotSlotProps> = nothing;
export const NotificationDestinations: ComponentType<SnapshotSlotProps> = nothing;
export const Integrations: ComponentType<SnapshotSlotProps> = nothing;

// Crew tab: the crew panel with its own state.
export const CrewSharingPanel: ComponentType<{ vid: string }> = nothing;

// Support tab, and what the page does with the latest published version.
export const SupportTab: ComponentType<{ latestVersion: string | null }> = nothing;
/** The latest published version, or null when it cannot be known. */
export const fetchLatestVersion: () => Promise<string | null> = async () => null;
/** The self-update check the page runs when it opens. */
export const runUpdateCheck: () => void = () => undefined;
/** Whether `latest` is newer than the running version. */
export const isNewerThanRunning: (latest: string) => boolean = () => false;

// Vehicle tab: inside the advanced settings, and the hub card at the bottom.
export const CloudUpdateSchedule: ComponentType<{ vid: string }> = nothing;
export const HubCard: ComponentType = nothing;

// Device panels of the Configuration list, by kind (the frame renders nothing for a kind left out).
export const DEVICE_PANELS: DevicePanels = Object.freeze({ linktap: LinkTapSettingsPanel });

// The panels' maintenance actions (firmware, voltmeter) and the Normal Run save.
export const DEVICE_MAINTENANCE: DeviceMaintenanceHandlers = Object.freeze({
  saveNormalRunInput,
});

/** Expanding a valve loads its Normal Run profile. */
export const loadNormalRun: (device: DeviceRecord) => NormalRunValues = loadNormalRunValues;
/** When the page opens, valve profiles kept only in older keys move onto the records. */
export const migrateNormalRuns: () => void = migrateAllNormalRuns;

/** A hub id left by a deep link, taken once; null when there is none. */
export const takePendingHub: () => string | null = () => null;

// What removing a device also clears, by kind. Each may fail; failures are ignored.
/** A position source's stored state. */
export const clearPositionSourceState: (device: DeviceRecord) => Promise<void> = async () =>
  undefined;
/** A router's stored credentials. */
export const deleteRouterCredentials: (device: DeviceRecord) => Promise<void> = async () =>
  undefined;
/** Revokes the agent credential of a hub or router. */
export const unenrollAgent: (vid: string, deviceId: string) => Promise<void> = async () =>
  undefined;
