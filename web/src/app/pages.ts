// Which page each view and systems section shows. Pages load on demand; a slot whose page has
// not been built yet is null and leaves its content area empty.
import { createElement, lazy, type ComponentType } from 'react';
import { Dashboard } from '../dashboard';
import { EventSimulatorBar } from '../demo';
import type { SettingsTab } from '../settings/settingsTabs';
import type { ShellyCategory } from '../shelly/shellyRoles';
import { FreshWaterPage } from '../valve/FreshWaterPage';
import { sectionForCategory, type SectionKey, type ViewKey } from './views';

/** The signed-in user as the pages need it. */
export interface PageUser {
  uid: string;
  email: string | null;
  displayName?: string | null;
}

export interface ViewPageProps {
  user: PageUser | null;
  /** The Hub Service page and Trip Settings go back through this. */
  onBack?: () => void;
  /** Settings only: the tab the root drives. */
  tab?: SettingsTab;
  onTab?: (tab: SettingsTab) => void;
}

export interface SectionPageProps {
  /** Dashboard tiles open a section through this. */
  onSection?: (section: SectionKey) => void;
}

type Page<P> = ComponentType<P> | null;

/** The start section, so imported directly: no loading flash. */
function DashboardPage({ onSection }: SectionPageProps) {
  return createElement(Dashboard, {
    onNavigate: (c: string) => onSection?.(sectionForCategory(c)),
  });
}

// The page comes with what the features put into its slots.
const SettingsView = lazy(() =>
  import('./settingsView').then((m) => ({ default: m.SettingsPage })),
);

/** A Shelly category's page, loaded with the first of them shown. */
function shellyPage(category: ShellyCategory): ComponentType<SectionPageProps> {
  return lazy(() =>
    import('../shelly/ShellyCategoryPage').then((m) => ({
      default: () => createElement(m.ShellyCategoryPage, { category }),
    })),
  );
}

const CamerasPage = lazy(() => import('../cameras').then((m) => ({ default: m.CamerasPage })));

const LocationPage = lazy(() =>
  import('../position/LocationPage').then((m) => ({ default: m.LocationPage })),
);
const PresencePage = lazy(() =>
  import('../position/PresencePage').then((m) => ({ default: m.PresencePage })),
);
const FriendsView = lazy(() => import('./friendsView').then((m) => ({ default: m.FriendsView })));
const TripsView = lazy(() => import('./tripsView').then((m) => ({ default: m.TripsView })));
const TripSettingsView = lazy(() =>
  import('./tripsView').then((m) => ({ default: m.TripSettingsView })),
);
const AccountPage = lazy(() => import('./accountView').then((m) => ({ default: m.AccountPage })));

const HubServicePage = lazy(() => import('../hubService/HubService'));
const ConnectivityPage = lazy(() =>
  import('../router/ConnectivityPage').then((m) => ({ default: m.ConnectivityPage })),
);
const AlertsPage = lazy(() =>
  import('../alerts/AlertsPage').then((m) => ({ default: m.AlertsPage })),
);

/** The views other than `systems`, mounted only while shown. */
export const VIEW_PAGES: Readonly<Record<Exclude<ViewKey, 'systems'>, Page<ViewPageProps>>> =
  Object.freeze({
    alerts: AlertsPage,
    friends: FriendsView,
    trips: TripsView as ComponentType<ViewPageProps>,
    'trip-settings': TripSettingsView as ComponentType<ViewPageProps>,
    settings: SettingsView as ComponentType<ViewPageProps>,
    account: AccountPage as ComponentType<ViewPageProps>,
    hub: HubServicePage as ComponentType<ViewPageProps>,
  });

/** The Fresh Water page: always mounted so the valve panels keep polling and listening. */
export const FRESH_WATER_PAGE: Page<SectionPageProps> = FreshWaterPage;

/** The power section's pages, top to bottom: batteries above shore power. */
export const POWER_PAGES: readonly Page<SectionPageProps>[] = Object.freeze([
  shellyPage('batteries'),
  shellyPage('shore_power'),
]);

/** The other sections' pages, mounted only while their section is chosen. */
export const SECTION_PAGES: Readonly<
  Record<Exclude<SectionKey, 'water' | 'power'>, Page<SectionPageProps>>
> = Object.freeze({
  dashboard: DashboardPage,
  flood: shellyPage('flood'),
  environment: shellyPage('environment'),
  switches: shellyPage('switches'),
  location: LocationPage,
  presence: PresencePage,
  cameras: CamerasPage,
  connectivity: ConnectivityPage,
});

/** The event simulator bar under the header (demo mode). */
export const EVENT_SIMULATOR_BAR: ComponentType | null = EventSimulatorBar;
