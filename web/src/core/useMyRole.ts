// My role on the active vehicle, kept current as the cloud sync learns it.
import { useEffect, useState } from 'react';
import { readMyRole, type Role } from './configSync';
import { onWindowEvent } from './windowEvents';

export interface MyRole {
  role: Role;
  isOwner: boolean;
}

export function useMyRole(): MyRole {
  const [mine, setMine] = useState<MyRole>(readMyRole);
  useEffect(() => {
    const refresh = () =>
      setMine((was) => {
        const now = readMyRole();
        return now.role === was.role && now.isOwner === was.isOwner ? was : now;
      });
    const stops = [
      onWindowEvent('role_updated', refresh),
      onWindowEvent('settings_updated', refresh),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);
  return mine;
}
