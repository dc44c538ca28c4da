// What the page hands every tile.
import type { DeviceRecord } from '../core/VehicleManager';
import type { TileLevel } from './dashStatus';
import type { TileEditControls } from './MetricCard';

export interface TileProps {
  device: DeviceRecord;
  /** Each tile reports its level, for the order, the chip and the status list. */
  onLevel: (id: string, level: TileLevel) => void;
  /** Opens the section of a category. */
  onOpen: (category: string) => void;
  edit: TileEditControls | null;
  /** The page's clock for relative times. */
  now: number;
  rangeMs: number;
}

export const RED = '#b3271b';
