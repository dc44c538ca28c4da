// The app's views, the systems sections and the resolver behind the `view` query parameter and
// the `navigate_view` event. Plain data, so menus anywhere can name a view by key or alias.
import type { SettingsTab } from '../settings/settingsTabs';

export type ViewKey =
  'systems' | 'alerts' | 'friends' | 'trips' | 'trip-settings' | 'settings' | 'account' | 'hub';

export type SectionKey =
  | 'dashboard'
  | 'water'
  | 'power'
  | 'flood'
  | 'environment'
  | 'switches'
  | 'location'
  | 'presence'
  | 'cameras'
  | 'connectivity';

export interface SystemsSection {
  key: SectionKey;
  label: string;
  icon: string;
  /** The underline of the current item (a colour or a theme variable). */
  color: string;
}

export const SYSTEMS_SECTIONS: readonly SystemsSection[] = Object.freeze([
  { key: 'dashboard', label: 'Dashboard', icon: '📊', color: 'var(--accent-cyan)' },
  { key: 'water', label: 'Water', icon: '💧', color: 'var(--accent-cyan)' },
  { key: 'power', label: 'Power', icon: '🔋', color: '#0b7a4c' },
  { key: 'flood', label: 'Flood', icon: '🚨', color: '#3b82f6' },
  { key: 'environment', label: 'Climate', icon: '🌡️', color: '#a78bfa' },
  { key: 'switches', label: 'Control', icon: '🔌', color: '#eab308' },
  { key: 'location', label: 'Location', icon: '📍', color: '#0b7a4c' },
  { key: 'presence', label: 'Presence', icon: '👋', color: '#f472b6' },
  { key: 'cameras', label: 'Cameras', icon: '📷', color: '#fbbf24' },
  { key: 'connectivity', label: 'Connectivity', icon: '📶', color: '#a78bfa' },
]);

/** The views a social member (no vehicle of their own) can reach. */
export const SOCIAL_MEMBER_VIEWS: readonly ViewKey[] = Object.freeze([
  'friends',
  'account',
  'trips',
  'trip-settings',
]);

export const SOCIAL_MEMBER_KEY = 'lt_social_member';

export interface ResolvedView {
  view: ViewKey;
  section?: SectionKey;
  tab?: SettingsTab;
}

const systems = (section: SectionKey): ResolvedView => ({ view: 'systems', section });
const settings = (tab?: SettingsTab): ResolvedView =>
  tab ? { view: 'settings', tab } : { view: 'settings' };

const ALIASES: Readonly<Record<string, ResolvedView>> = Object.freeze({
  overview: systems('dashboard'),
  home: systems('dashboard'),
  dashboard: systems('dashboard'),
  systems: systems('dashboard'),
  fresh_water: systems('water'),
  high_water: systems('flood'),
  batteries: systems('power'),
  shore_power: systems('power'),
  environment: systems('environment'),
  gps: systems('location'),
  location: systems('location'),
  presence: systems('presence'),
  camera: systems('cameras'),
  cameras: systems('cameras'),
  router: systems('connectivity'),
  network: systems('connectivity'),
  modem: systems('connectivity'),
  connectivity: systems('connectivity'),
  switch: systems('switches'),
  switches: systems('switches'),
  alerts: { view: 'alerts' },
  friend: { view: 'friends' },
  friends: { view: 'friends' },
  social: { view: 'friends' },
  trip: { view: 'trips' },
  trips: { view: 'trips' },
  planner: { view: 'trips' },
  'trip-settings': { view: 'trip-settings' },
  trip_settings: { view: 'trip-settings' },
  crew: settings('crew'),
  sharing: settings('crew'),
  vehicle: settings('vehicle'),
  vehicles: settings('vehicle'),
  accounts: { view: 'account' },
  account: { view: 'account' },
  devices: settings('devices'),
  notifications: settings('notifications'),
  settings: settings(),
  hub: { view: 'hub' },
});

/** The view (with section or tab) a key or alias names; null for anything else. */
export function resolveView(key: unknown): ResolvedView | null {
  if (typeof key !== 'string' || !Object.hasOwn(ALIASES, key)) return null;
  return { ...(ALIASES[key] as ResolvedView) };
}

/** The systems section a dashboard tile of `category` opens. */
export function sectionForCategory(category: string): SectionKey {
  switch (category) {
    case 'connectivity':
      return 'connectivity';
    case 'high_water':
      return 'flood';
    case 'fresh_water':
      return 'water';
    case 'environment':
      return 'environment';
    default:
      return 'power';
  }
}

export interface TabItem {
  view: ViewKey;
  label: string;
  icon: string;
}

export const TAB_ITEMS: readonly TabItem[] = Object.freeze([
  { view: 'systems', label: 'Vessel', icon: '📊' },
  { view: 'friends', label: 'Social', icon: '🧭' },
  { view: 'trips', label: 'Trip Planner', icon: '🗺️' },
]);

/** The tab-bar items on show: in social-member mode only the views such a member can reach. */
export function tabItems(socialMember: boolean): readonly TabItem[] {
  return socialMember ? TAB_ITEMS.filter((t) => SOCIAL_MEMBER_VIEWS.includes(t.view)) : TAB_ITEMS;
}

/** The tab-bar item marked current while `view` shows, or null. */
export function currentTabView(view: ViewKey): ViewKey | null {
  switch (view) {
    case 'systems':
    case 'alerts':
      return 'systems';
    case 'friends':
      return 'friends';
    case 'trips':
    case 'trip-settings':
      return 'trips';
    default:
      return null;
  }
}

/** The view that shows when `view` is chosen: a social member falls back to Friends. */
export function shownView(view: ViewKey, socialMember: boolean): ViewKey {
  return socialMember && !SOCIAL_MEMBER_VIEWS.includes(view) ? 'friends' : view;
}
