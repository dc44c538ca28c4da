// Member roles and what each may do on a vehicle; my own role as the profile records it.
import { getItem } from '../profileStorage';

export type Role = 'monitor_quiet' | 'monitor' | 'control' | 'admin' | 'coowner';

export type Permission =
  | 'view'
  | 'receive_alerts'
  | 'control_devices'
  | 'change_settings'
  | 'remove_device'
  | 'add_device'
  | 'add_friend'
  | 'manage_members'
  | 'view_secrets'
  | 'change_secrets'
  | 'change_router_lan'
  | 'change_wifi_ssid'
  | 'transfer_ownership';

export interface RoleState {
  role: string | null | undefined;
  isOwner: boolean;
}

/** The member roles in rising order. */
const ROLES: readonly Role[] = ['monitor_quiet', 'monitor', 'control', 'admin', 'coowner'];

// What each role adds to the one below it.
const ROLE_ADDS: Record<Role, readonly Permission[]> = {
  monitor_quiet: ['view'],
  monitor: ['receive_alerts'],
  control: ['control_devices'],
  admin: ['change_settings', 'remove_device'],
  coowner: [
    'add_device',
    'add_friend',
    'manage_members',
    'view_secrets',
    'change_secrets',
    'change_router_lan',
    'change_wifi_ssid',
  ],
};

const ROLE_PERMISSIONS: Record<Role, ReadonlySet<Permission>> = (() => {
  const out = {} as Record<Role, ReadonlySet<Permission>>;
  const acc: Permission[] = [];
  for (const role of ROLES) {
    acc.push(...ROLE_ADDS[role]);
    out[role] = new Set(acc);
  }
  return out;
})();

/** The order in which missing permissions are listed. */
export const PERMISSION_ORDER: readonly Permission[] = Object.freeze([
  'transfer_ownership',
  'manage_members',
  'add_friend',
  'add_device',
  'remove_device',
  'view_secrets',
  'change_secrets',
  'change_router_lan',
  'change_wifi_ssid',
  'change_settings',
  'control_devices',
  'view',
] as Permission[]);

export const ROLE_LABELS: Readonly<Record<Role, string>> = Object.freeze({
  monitor_quiet: 'Monitor, no notifications',
  monitor: 'Monitor only',
  control: 'Monitor & Control',
  admin: 'Limited Admin',
  coowner: 'Co-owner',
});

export interface RoleOption {
  value: Role;
  label: string;
  description: string;
}

export const ROLE_OPTIONS: readonly RoleOption[] = Object.freeze([
  {
    value: 'coowner',
    label: 'Co-owner',
    description: 'Everything you can do, except transferring the vehicle to someone else.',
  },
  {
    value: 'admin',
    label: 'Limited Admin',
    description:
      'Operate everything and change settings, but cannot add devices or friends, see passwords, or change the router’s network.',
  },
  {
    value: 'control',
    label: 'Monitor & Control devices',
    description: 'View status and operate valves and relays.',
  },
  { value: 'monitor', label: 'Monitor devices', description: 'View status only — no control.' },
  {
    value: 'monitor_quiet',
    label: 'Monitor, no notifications',
    description:
      'View status only, and never receives alerts — for someone watching the boat who shouldn’t be woken by it.',
  },
] as RoleOption[]);

/** One of the five role names, or null for anything else. */
export function normalizeRole(value: unknown): Role | null {
  return typeof value === 'string' && (ROLES as readonly string[]).includes(value)
    ? (value as Role)
    : null;
}

/** The owner holds every permission; `transfer_ownership` is the owner's alone. */
export function hasPermission({ role, isOwner }: RoleState, permission: Permission): boolean {
  if (isOwner) return true;
  const r = normalizeRole(role);
  if (permission === 'transfer_ownership' || r === null) return false;
  return ROLE_PERMISSIONS[r].has(permission);
}

export function isFullAdmin({ role, isOwner }: RoleState): boolean {
  return isOwner || normalizeRole(role) === 'coowner';
}

/** What `role` lacks, in the fixed permission order. */
export function missingPermissions(role: string | null | undefined): Permission[] {
  const r = normalizeRole(role);
  return PERMISSION_ORDER.filter((p) => r === null || !ROLE_PERMISSIONS[r].has(p));
}

/** My role on the active vehicle, from `lt_my_role` (`coowner` when unset) and `lt_is_owner`. */
export function readMyRole(): { role: Role; isOwner: boolean } {
  try {
    return {
      role: normalizeRole(getItem('lt_my_role')) ?? 'coowner',
      isOwner: getItem('lt_is_owner') === '1',
    };
  } catch {
    return { role: 'coowner', isOwner: false };
  }
}
