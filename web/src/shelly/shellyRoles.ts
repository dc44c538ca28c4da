// The roles a user gives a Shelly device (the record's `role`, compared exactly) and the category
// page each role belongs to. Compare roles through these names, never through a retyped text.

export const SHELLY_ROLES = Object.freeze({
  shorePower: 'High Power Sensor',
  battery: 'Low Power Sensor',
  flood: 'Flood Sensor',
  environment: 'Environmental Sensor',
  switch: 'Switch',
} as const);

export type ShellyRole = (typeof SHELLY_ROLES)[keyof typeof SHELLY_ROLES];

export type ShellyCategory = 'shore_power' | 'batteries' | 'flood' | 'environment' | 'switches';

/** Every role with its category, in the order the pages list them. */
export const SHELLY_ROLE_CATEGORIES: readonly Readonly<{
  role: ShellyRole;
  category: ShellyCategory;
}>[] = Object.freeze([
  Object.freeze({ role: SHELLY_ROLES.shorePower, category: 'shore_power' }),
  Object.freeze({ role: SHELLY_ROLES.battery, category: 'batteries' }),
  Object.freeze({ role: SHELLY_ROLES.flood, category: 'flood' }),
  Object.freeze({ role: SHELLY_ROLES.environment, category: 'environment' }),
  Object.freeze({ role: SHELLY_ROLES.switch, category: 'switches' }),
]);

export function isShellyRole(value: unknown): value is ShellyRole {
  return SHELLY_ROLE_CATEGORIES.some((rc) => rc.role === value);
}

/** The category of a role; null for any other text. */
export function shellyRoleCategory(role: unknown): ShellyCategory | null {
  return SHELLY_ROLE_CATEGORIES.find((rc) => rc.role === role)?.category ?? null;
}

/** The role shown on a category's page; null for an unknown category. */
export function shellyCategoryRole(category: unknown): ShellyRole | null {
  return SHELLY_ROLE_CATEGORIES.find((rc) => rc.category === category)?.role ?? null;
}
