// The dashboard feature: the page, and the location tile the Location page shows too.
export { Dashboard, type DashboardProps } from './Dashboard';
export { LocationTile } from './LocationTile';
