// What the Support feature offers the app: the Support tab (the updates card's support half and
// the tickets), the ticket calls and the diagnostic bundle.
export { SupportTab } from './SupportTab';
export { SupportCard } from './SupportCard';
export { SoftwareUpdatesLower } from './SoftwareUpdatesLower';
export * from './tickets';
export {
  buildDiagnosticBundle,
  readOsArch,
  shareOrCopyText,
  supportPortalLink,
} from './diagnostics';
