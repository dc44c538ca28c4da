// The Settings page with what the features put into its slots, loaded as one piece.
import './settingsSlots';

export { SettingsPage } from '../settings/SettingsPage';
