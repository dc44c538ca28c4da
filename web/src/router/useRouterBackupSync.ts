// The backup sync when a router console opens: the active vehicle's cloud backups that are newer
// than this computer's are applied, then, once per vehicle, this computer's backups of that
// vehicle's routers are pushed to it. Once per router id while the console is mounted.
import { useEffect, useRef } from 'react';
import { getItem, setItem } from '../core/profileStorage';
import { getActiveVehicleId } from '../core/VehicleManager';
import { pushAllRouterBackups, syncRouterBackups } from '../core/vehicleSecretsClient';

/** The flag that `vid` has had this computer's backups of its routers pushed once. */
export function backupsSeededKey(vid: string): string {
  return `sh_backups_seeded_${vid}`;
}

// Two consoles opening at once must not seed one vehicle twice.
const seeding = new Set<string>();

async function seedOnce(vid: string): Promise<void> {
  const key = backupsSeededKey(vid);
  if (getItem(key) === '1' || seeding.has(vid)) return;
  seeding.add(vid);
  try {
    await pushAllRouterBackups(vid);
    setItem(key, '1');
  } finally {
    seeding.delete(vid);
  }
}

/** Runs the sync for `routerId`; `onRefresh` follows a sync that saved anything, while mounted. */
export function useRouterBackupSync(routerId: string, onRefresh: () => void): void {
  const mounted = useRef(false);
  const refresh = useRef(onRefresh);
  const synced = useRef(new Set<string>());

  useEffect(() => {
    refresh.current = onRefresh;
  });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    if (!routerId || synced.current.has(routerId)) return;
    synced.current.add(routerId);
    const vid = getActiveVehicleId();
    if (!vid) return;
    void (async () => {
      const saved = await syncRouterBackups(vid);
      if (!mounted.current) return;
      if (saved > 0) refresh.current();
      await seedOnce(vid);
    })().catch(() => undefined);
  }, [routerId]);
}
