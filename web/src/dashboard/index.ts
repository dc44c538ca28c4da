// The dashboard feature: the page, the location tile the Location page shows too, and the
// event icons the Alerts page shares.
export { Dashboard, type DashboardProps } from './Dashboard';
export { LocationTile } from './LocationTile';
export { EVENT_ICONS } from './dashStatus';
