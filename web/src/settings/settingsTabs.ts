// The Settings page's tabs and the Devices tab's views, in their order.

export type SettingsTab = 'vehicle' | 'devices' | 'notifications' | 'crew' | 'updates';
export type DevicesView = 'add' | 'config' | 'advanced';

export const SETTINGS_TABS: readonly { key: SettingsTab; label: string }[] = Object.freeze([
  { key: 'vehicle', label: 'Vehicle' },
  { key: 'devices', label: 'Devices' },
  { key: 'notifications', label: 'Notifications' },
  { key: 'crew', label: 'Crew Sharing' },
  { key: 'updates', label: 'Support' },
]);

export const DEVICES_VIEWS: readonly { key: DevicesView; label: string }[] = Object.freeze([
  { key: 'add', label: '+ Add a device' },
  { key: 'config', label: 'Configuration' },
  { key: 'advanced', label: 'Advanced Options' },
]);

export const DEFAULT_TAB: SettingsTab = 'vehicle';
export const DEFAULT_DEVICES_VIEW: DevicesView = 'config';

export function isSettingsTab(value: unknown): value is SettingsTab {
  return SETTINGS_TABS.some((t) => t.key === value);
}
