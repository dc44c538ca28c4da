// What the Updates feature offers the app: the manifest readers, the self-update hook, the
// update-required dialog, the browser build's banner and the Support tab's card.
export { checkForUpdate, useAppUpdater, type AppUpdater, type AppUpdaterState } from './appUpdater';
export {
  fetchLatestVersion,
  fetchUpdateManifest,
  getAppVersion,
  builtVersion,
  isVersionOlder,
  updateRequirement,
  type UpdateManifest,
  type UpdateRequirement,
} from './manifest';
export { buildCommit } from './buildInfo';
export { SoftwareUpdatesCard, SupportUpdates } from './SoftwareUpdatesCard';
export { UpdateReadyBanner } from './UpdateReadyBanner';
export { UpdateRequiredDialog } from './UpdateRequiredDialog';
export { useUpdateManifest, useUpdateRequirement } from './useUpdateManifest';
