// The places where other features plug into the Settings page. Each renders nothing (or does
// nothing) until the app fills it (app/settingsSlots.ts); the page and its cards read them here
// when they render, so filling a slot is a one-line change there.
import type { ComponentType } from 'react';
import type { NormalRunValues } from '../core/normalRunValues';
import type { CloudVehicle } from '../core/useCloudConfig';
import type { DeviceRecord } from '../core/VehicleManager';
import type { AddDeviceWizards, DeviceMaintenanceHandlers, DevicePanels } from '../devices';
import type { SettingsSnapshot } from './settingsSnapshot';
import type { SettingsTab } from './settingsTabs';

/** A part of a tab that reads and edits the bound settings. */
export interface SnapshotSlotProps {
  snapshot: SettingsSnapshot;
  update: (patch: Partial<SettingsSnapshot>) => void;
}

/** What the crew tab hands its panel. */
export interface CrewSharingSlotProps {
  vid: string;
  user: { uid: string; email: string | null } | null;
  /** The vehicle documents the user can read, kept live. */
  cloudVehicles: readonly CloudVehicle[];
  activeTab: SettingsTab;
}

export interface SettingsSlots {
  // Devices tab, "Advanced Options": battery and shore-power thresholds.
  AlertThresholds: ComponentType<SnapshotSlotProps>;

  // Notifications tab, in its order.
  NotificationSync: ComponentType<SnapshotSlotProps>;
  /** "Alarms on this device", over `notificationsEnabled`, `alertOffline` and the alarm fields. */
  DeviceAlarms: ComponentType<SnapshotSlotProps>;
  /** "My notifications"; its edit-contact action goes to the account view. */
  MyNotifications: ComponentType<SnapshotSlotProps>;
  OfflineAlertTimings: ComponentType<SnapshotSlotProps>;
  NotificationDestinations: ComponentType<SnapshotSlotProps>;
  Integrations: ComponentType<SnapshotSlotProps>;

  // Crew tab: the crew panel with its own state, and the sign-in form it shows signed out.
  CrewSharingPanel: ComponentType<CrewSharingSlotProps>;
  SignInForm: ComponentType;

  // Support tab, and what the page does with the latest published version.
  SupportTab: ComponentType<{
    latestVersion: string | null;
    /** The signed-in user; null signed out. */
    user?: { uid: string; email: string | null } | null;
  }>;
  /** The latest published version, or null when it cannot be known. */
  fetchLatestVersion: () => Promise<string | null>;
  /** The self-update check the page runs when it opens. */
  runUpdateCheck: () => void;
  /** Whether `latest` is newer than the running version. */
  isNewerThanRunning: (latest: string) => boolean;

  // Vehicle tab: inside the advanced settings, and the hub card at the bottom.
  CloudUpdateSchedule: ComponentType<{ vid: string }>;
  HubCard: ComponentType;

  /** The add-device tiles' wizards, by kind (a tile without one stays disabled). */
  ADD_DEVICE_WIZARDS: AddDeviceWizards;
  /** Device panels of the Configuration list, by kind (the frame renders nothing for a kind left out). */
  DEVICE_PANELS: DevicePanels;
  /** The panels' maintenance actions (firmware, voltmeter) and the Normal Run save. */
  DEVICE_MAINTENANCE: DeviceMaintenanceHandlers;

  /** Expanding a valve loads its Normal Run profile. */
  loadNormalRun: (device: DeviceRecord) => NormalRunValues | null;
  /** When the page opens, valve profiles kept only in older keys move onto the records. */
  migrateNormalRuns: () => void;

  /** A hub id left by a deep link, taken once; null when there is none. */
  takePendingHub: () => string | null;

  // What removing a device also clears, by kind. Each may fail; failures are ignored.
  /** A position source's stored state. */
  clearPositionSourceState: (device: DeviceRecord) => Promise<void>;
  /** A router's stored credentials. */
  deleteRouterCredentials: (device: DeviceRecord) => Promise<void>;
  /** Revokes the agent credential of a hub or router. */
  unenrollAgent: (vid: string, deviceId: string) => Promise<void>;
}

const nothing = () => null;
const none = async () => undefined;

export const slots: SettingsSlots = {
  AlertThresholds: nothing,
  NotificationSync: nothing,
  DeviceAlarms: nothing,
  MyNotifications: nothing,
  OfflineAlertTimings: nothing,
  NotificationDestinations: nothing,
  Integrations: nothing,
  CrewSharingPanel: nothing,
  SignInForm: nothing,
  SupportTab: nothing,
  fetchLatestVersion: async () => null,
  runUpdateCheck: () => undefined,
  isNewerThanRunning: () => false,
  CloudUpdateSchedule: nothing,
  HubCard: nothing,
  ADD_DEVICE_WIZARDS: Object.freeze({}),
  DEVICE_PANELS: Object.freeze({}),
  DEVICE_MAINTENANCE: Object.freeze({}),
  loadNormalRun: () => null,
  migrateNormalRuns: () => undefined,
  takePendingHub: () => null,
  clearPositionSourceState: none,
  deleteRouterCredentials: none,
  unenrollAgent: none,
};

/** Fills the given slots; the app does this once, before the page first renders. */
export function fillSettingsSlots(parts: Partial<SettingsSlots>): void {
  Object.assign(slots, parts);
}
