// The Shelly pages: one per category, each listing the devices of one role under its title and
// colour, and naming what is missing when it has none. The role of each category is the roles
// table's, so the two can never disagree.
import { SHELLY_ROLE_CATEGORIES, type ShellyCategory, type ShellyRole } from './shellyRoles';

export interface ShellyCategoryInfo {
  category: ShellyCategory;
  role: ShellyRole;
  title: string;
  color: string;
  /** What the page lists, in the words of its empty text. */
  emptyWord: string;
}

const PAGES: Readonly<Record<ShellyCategory, Omit<ShellyCategoryInfo, 'category' | 'role'>>> = {
  shore_power: {
    title: 'Shore Power (120v/240v)',
    color: '#f59e0b',
    emptyWord: 'high power sensors',
  },
  batteries: { title: 'Batteries (10-26v)', color: '#0b7a4c', emptyWord: 'low power sensors' },
  flood: { title: 'High Water / Flood Sensors', color: '#3b82f6', emptyWord: 'flood sensors' },
  environment: {
    title: 'Environment (Temp / Humidity)',
    color: '#a78bfa',
    emptyWord: 'environmental sensors',
  },
  switches: { title: 'Control', color: '#eab308', emptyWord: 'controls' },
};

export const SHELLY_CATEGORIES: Readonly<Record<ShellyCategory, Readonly<ShellyCategoryInfo>>> =
  Object.freeze(
    Object.fromEntries(
      SHELLY_ROLE_CATEGORIES.map(({ role, category }) => [
        category,
        Object.freeze({ category, role, ...PAGES[category] }),
      ]),
    ) as Record<ShellyCategory, ShellyCategoryInfo>,
  );

export function emptyCategoryText(category: ShellyCategory): string {
  return `No ${SHELLY_CATEGORIES[category].emptyWord} configured yet. Add one in Settings → Devices → Add Device.`;
}
