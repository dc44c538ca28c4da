// How the device list sorts and names the active vehicle's devices: the groups in their order,
// the kind label of a row and the identifier shown beside it.
import type { DeviceRecord } from '../core/VehicleManager';
import { SHELLY_ROLES } from '../shelly';

export interface DeviceGroup {
  key: string;
  label: string;
  icon: string;
  colour: string;
  matches: (device: DeviceRecord) => boolean;
}

const ofType = (type: string) => (d: DeviceRecord) => d.type === type;
const ofRole = (role: string) => (d: DeviceRecord) => d.role === role;

export const DEVICE_GROUPS: readonly DeviceGroup[] = Object.freeze([
  {
    key: 'gps',
    label: 'Location / GPS',
    icon: '📡',
    colour: '#0b7a4c',
    matches: ofType('gps_source'),
  },
  {
    key: 'connectivity',
    label: 'Connectivity',
    icon: '📶',
    colour: '#a78bfa',
    matches: ofType('network_device'),
  },
  {
    key: 'water',
    label: 'Fresh Water',
    icon: '🚰',
    colour: 'var(--accent-cyan)',
    matches: ofType('linktap_valve'),
  },
  {
    key: 'flood',
    label: 'High Water/Flood',
    icon: '🌊',
    colour: '#3b82f6',
    matches: ofRole(SHELLY_ROLES.flood),
  },
  {
    key: 'battery',
    label: 'Batteries',
    icon: '🔋',
    colour: '#f59e0b',
    matches: ofRole(SHELLY_ROLES.battery),
  },
  {
    key: 'shore',
    label: 'Shore Power',
    icon: '⚡',
    colour: '#a855f7',
    matches: ofRole(SHELLY_ROLES.shorePower),
  },
  {
    key: 'environment',
    label: 'Environment',
    icon: '🌡️',
    colour: '#a78bfa',
    matches: ofRole(SHELLY_ROLES.environment),
  },
  { key: 'cameras', label: 'Cameras', icon: '📷', colour: '#fbbf24', matches: ofType('camera') },
  {
    key: 'control',
    label: 'Control',
    icon: '🔌',
    colour: '#eab308',
    matches: ofRole(SHELLY_ROLES.switch),
  },
]);

// Records that fit no group (an unknown role, say) would otherwise be invisible, and this list is
// the only place to remove them; they are shown last, and only when there are some.
export const OTHER_GROUP: DeviceGroup = Object.freeze({
  key: 'other',
  label: 'Other devices',
  icon: '❔',
  colour: 'var(--text-secondary)',
  matches: () => true,
});

export const NO_DEVICES_TEXT = 'No devices configured. Go to "+ Add a device" to get started.';

export function emptyGroupText(group: DeviceGroup): string {
  return `No ${group.label.toLowerCase()} devices configured.`;
}

export interface GroupedDevices {
  group: DeviceGroup;
  devices: DeviceRecord[];
}

/** Every group in order with its devices (a device in the first group it fits). */
export function groupDevices(devices: readonly DeviceRecord[]): GroupedDevices[] {
  const placed = new Set<DeviceRecord>();
  const out = DEVICE_GROUPS.map((group) => {
    const members = devices.filter((d) => !placed.has(d) && group.matches(d));
    for (const d of members) placed.add(d);
    return { group, devices: members };
  });
  const rest = devices.filter((d) => !placed.has(d));
  if (rest.length > 0) out.push({ group: OTHER_GROUP, devices: rest });
  return out;
}

export function kindLabel(device: DeviceRecord): string {
  switch (device.type) {
    case 'linktap_valve':
      return '🚰 LinkTap Valve';
    case 'gps_source':
      return '📡 GPS Source';
    case 'camera':
      return '📷 Camera';
    case 'network_device':
      return '📶 Router';
    default:
      return device.role === SHELLY_ROLES.switch ? '🔌 Shelly Switch' : '⚡ Shelly Sensor';
  }
}

function text(v: unknown): string {
  return typeof v === 'string' ? v.trim() : '';
}

/** The device's own identifier: the LinkTap id, the Shelly id, a source's or router's host. */
export function deviceIdentifier(device: DeviceRecord): string {
  const own = text(device.linktapDeviceId) || text(device.shellyDeviceId);
  if (own) return own;
  if (device.type === 'gps_source') {
    const src = text(device.gpsHost) || text(device.gpsSource);
    if (src) return src;
  }
  if (device.type === 'network_device') {
    const router = text(device.netHost) || text(device.netVendor);
    if (router) return router;
  }
  return device.id;
}

/** The name, else the role, else the id. */
export function deviceDisplayName(device: DeviceRecord): string {
  return text(device.name) || text(device.role) || device.id;
}
