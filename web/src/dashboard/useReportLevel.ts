import { useEffect } from 'react';
import type { TileLevel } from './dashStatus';

/** Tells the page a tile's level whenever it changes. */
export function useReportLevel(
  id: string,
  level: TileLevel,
  onLevel: (id: string, level: TileLevel) => void,
): void {
  useEffect(() => {
    onLevel(id, level);
  }, [id, level, onLevel]);
}
