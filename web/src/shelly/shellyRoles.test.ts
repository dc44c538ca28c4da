import { describe, expect, it } from 'vitest';
import { isShellyRole, shellyCategoryRole, shellyRoleCategory } from './shellyRoles';

describe('roles and categories', () => {
  it.each([
    ['High Power Sensor', 'shore_power'],
    ['Low Power Sensor', 'batteries'],
    ['Flood Sensor', 'flood'],
    ['Environmental Sensor', 'environment'],
    ['Switch', 'switches'],
  ])('%s belongs to %s', (role, category) => {
    expect([isShellyRole(role), shellyRoleCategory(role), shellyCategoryRole(category)]).toEqual([
      true,
      category,
      role,
    ]);
  });

  it.each(['flood sensor', 'Switch ', 'Hub', '', undefined])('%j is no role', (role) => {
    expect([isShellyRole(role), shellyRoleCategory(role)]).toEqual([false, null]);
  });

  it('knows no other category', () => {
    expect(shellyCategoryRole('power')).toBeNull();
  });
});
