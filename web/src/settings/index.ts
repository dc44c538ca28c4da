// What the Settings feature offers: the page, and the slots through which other features plug
// into it (the app fills them).
export { SettingsPage, type SettingsPageProps } from './SettingsPage';
export { fillSettingsSlots, type SettingsSlots, type SnapshotSlotProps } from './slots';
