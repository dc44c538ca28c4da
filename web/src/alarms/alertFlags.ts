// The data owner's own alert choices, as their push destination on this vehicle records them:
// whether they want low-battery and watering alerts.
import { profileStore, type ProfileStore } from './storage';

export interface AlertFlags {
  lowBattery: boolean;
  watering: boolean;
}

const NONE: Readonly<AlertFlags> = Object.freeze({ lowBattery: false, watering: false });

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

export function getMyAlertFlags(storage: ProfileStore = profileStore): AlertFlags {
  try {
    const owner = storage.getItem('lt_data_owner_uid') ?? '';
    if (owner === '') return { ...NONE };
    const raw = storage.getItem('sh_notify_endpoints');
    const list: unknown = raw ? JSON.parse(raw) : [];
    if (!Array.isArray(list)) return { ...NONE };
    const mine = list.find((d: unknown) => {
      if (typeof d !== 'object' || d === null) return false;
      const { channel, memberUid, address } = d as Record<string, unknown>;
      // Either field may name the owner: a destination may carry another member's uid and
      // still be addressed to the owner.
      return channel === 'push' && (text(memberUid) === owner || text(address) === owner);
    }) as { categories?: unknown } | undefined;
    const categories = Array.isArray(mine?.categories) ? mine.categories : [];
    return { lowBattery: categories.includes('battery'), watering: categories.includes('water') };
  } catch {
    return { ...NONE };
  }
}
