// The cloud's side of vehicle roles: the same five roles and permissions the program uses, read
// from the vehicle document (as owner, bypassing the rules) on every call, so a membership change
// made through the document store counts at once.
import { getDoc, type Fields } from '../../lib/firestoreRest.js';
import { HttpError } from './http.js';

export const ROLES = ['monitor_quiet', 'monitor', 'control', 'admin', 'coowner'] as const;
export type Role = (typeof ROLES)[number];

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

// Each role adds to the one before; the owner holds everything, `transfer_ownership` only them.
const ADDED: Record<Role, Permission[]> = {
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

export const ROLE_PERMISSIONS: Record<Role, ReadonlySet<Permission>> = (() => {
  const out = {} as Record<Role, Set<Permission>>;
  const acc: Permission[] = [];
  for (const r of ROLES) {
    acc.push(...ADDED[r]);
    out[r] = new Set(acc);
  }
  return out;
})();

export function normalizeRole(v: unknown): Role | null {
  return typeof v === 'string' && (ROLES as readonly string[]).includes(v) ? (v as Role) : null;
}

function allowedUsers(doc: Fields): string[] {
  const a = doc.allowedUsers;
  return Array.isArray(a) ? a.filter((x): x is string => typeof x === 'string') : [];
}

// The `members` entry's role (an unknown role text is no role), else `coowner` for an id in
// `allowedUsers`, else none.
export function roleOf(doc: Fields, uid: string): Role | null {
  const members = doc.members;
  if (
    members &&
    typeof members === 'object' &&
    !Array.isArray(members) &&
    Object.hasOwn(members, uid)
  ) {
    const entry = (members as Record<string, unknown>)[uid];
    return entry && typeof entry === 'object'
      ? normalizeRole((entry as Record<string, unknown>).role)
      : null;
  }
  return allowedUsers(doc).includes(uid) ? 'coowner' : null;
}

export function ownerOf(doc: Fields): string | null {
  if (typeof doc.owner === 'string' && doc.owner !== '') return doc.owner;
  const a = allowedUsers(doc);
  return a.length === 1 ? (a[0] ?? null) : null;
}

export function hasPermission(
  who: { role: Role | null; isOwner: boolean },
  p: Permission,
): boolean {
  if (who.isOwner) return true;
  if (p === 'transfer_ownership' || !who.role) return false;
  return ROLE_PERMISSIONS[who.role].has(p);
}

export interface VehicleAccess {
  vid: string;
  exists: boolean;
  doc: Fields | null;
  member: boolean;
  role: Role | null;
  isOwner: boolean;
  can(p: Permission): boolean;
}

// What `uid` may do on a vehicle document; nothing at all outside `allowedUsers`.
export function accessFromDoc(vid: string, doc: Fields | null, uid: string): VehicleAccess {
  const member = doc !== null && allowedUsers(doc).includes(uid);
  const role = doc && member ? roleOf(doc, uid) : null;
  const isOwner = doc !== null && member && ownerOf(doc) === uid;
  return {
    vid,
    exists: doc !== null,
    doc,
    member,
    role,
    isOwner,
    can: (p) => member && hasPermission({ role, isOwner }, p),
  };
}

export async function vehicleAccess(vid: string, uid: string): Promise<VehicleAccess> {
  const r = await getDoc(`vehicles/${vid}`, 'owner');
  if (r.status !== 200 && r.status !== 404) throw new HttpError(503, 'document store unavailable');
  return accessFromDoc(vid, r.exists ? r.data : null, uid);
}

// Vehicle ids are document ids: "v_" + 9 characters, "demo-vehicle". Anything else (a "/" above
// all, which would name another document) is refused before it reaches a path.
export function requireVid(v: unknown): string {
  if (v === undefined || v === null || v === '') throw new HttpError(400, 'vid required');
  if (typeof v !== 'string' || !/^[A-Za-z0-9_-]{1,64}$/.test(v))
    throw new HttpError(400, 'invalid vid');
  return v;
}
