import { describe, expect, it } from 'vitest';
import {
  currentTabView,
  resolveView,
  sectionForCategory,
  SYSTEMS_SECTIONS,
  tabItems,
  type ResolvedView,
} from './views';

const ROWS: [string[], ResolvedView][] = [
  [['overview', 'home', 'dashboard', 'systems'], { view: 'systems', section: 'dashboard' }],
  [['fresh_water'], { view: 'systems', section: 'water' }],
  [['high_water'], { view: 'systems', section: 'flood' }],
  [['batteries', 'shore_power'], { view: 'systems', section: 'power' }],
  [['environment'], { view: 'systems', section: 'environment' }],
  [['gps', 'location'], { view: 'systems', section: 'location' }],
  [['presence'], { view: 'systems', section: 'presence' }],
  [['camera', 'cameras'], { view: 'systems', section: 'cameras' }],
  [['router', 'network', 'modem', 'connectivity'], { view: 'systems', section: 'connectivity' }],
  [['switch', 'switches'], { view: 'systems', section: 'switches' }],
  [['alerts'], { view: 'alerts' }],
  [['friend', 'friends', 'social'], { view: 'friends' }],
  [['trip', 'trips', 'planner'], { view: 'trips' }],
  [['trip-settings', 'trip_settings'], { view: 'trip-settings' }],
  [['crew', 'sharing'], { view: 'settings', tab: 'crew' }],
  [['vehicle', 'vehicles'], { view: 'settings', tab: 'vehicle' }],
  [['accounts', 'account'], { view: 'account' }],
  [['devices'], { view: 'settings', tab: 'devices' }],
  [['notifications'], { view: 'settings', tab: 'notifications' }],
  [['settings'], { view: 'settings' }],
  [['hub'], { view: 'hub' }],
];

describe('resolveView', () => {
  it.each(ROWS.flatMap(([keys, result]) => keys.map((k) => [k, result] as const)))(
    '%s',
    (key, result) => {
      expect(resolveView(key)).toEqual(result);
    },
  );

  it.each(['water', '', 'Settings', 'toString', '__proto__', 'power'])('%j gives none', (key) => {
    expect(resolveView(key)).toBeNull();
  });

  it('hands out a copy, so a caller cannot change the table', () => {
    const first = resolveView('crew') as ResolvedView;
    first.tab = 'devices';
    expect(resolveView('crew')).toEqual({ view: 'settings', tab: 'crew' });
  });
});

describe('sectionForCategory', () => {
  it.each([
    ['connectivity', 'connectivity'],
    ['high_water', 'flood'],
    ['fresh_water', 'water'],
    ['environment', 'environment'],
    ['batteries', 'power'],
    ['anything', 'power'],
  ])('%s -> %s', (category, section) => {
    expect(sectionForCategory(category)).toBe(section);
  });
});

describe('sections and tab bar', () => {
  it('lists the ten sections in order', () => {
    expect(SYSTEMS_SECTIONS.map((s) => s.label)).toEqual([
      'Dashboard',
      'Water',
      'Power',
      'Flood',
      'Climate',
      'Control',
      'Location',
      'Presence',
      'Cameras',
      'Connectivity',
    ]);
  });

  it('marks the item of the view group and hides Vessel for a social member', () => {
    expect(tabItems(false).map((t) => t.label)).toEqual(['Vessel', 'Social', 'Trip Planner']);
    expect(tabItems(true).map((t) => t.label)).toEqual(['Social', 'Trip Planner']);
    expect(
      (
        [
          'systems',
          'alerts',
          'friends',
          'trips',
          'trip-settings',
          'settings',
          'account',
          'hub',
        ] as const
      ).map(currentTabView),
    ).toEqual(['systems', 'systems', 'friends', 'trips', 'trips', null, null, null]);
  });
});
