// How the topics read what is stored: a document value as profile text, and the profile's
// vehicle list. Internal to configSync.
import { getItem } from '../profileStorage';

export type Doc = Readonly<Record<string, unknown>>;

/** A document value as profile text; undefined when the document lacks it. */
export function docText(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return JSON.stringify(value);
}

export interface VehicleEntry {
  id?: string;
  config?: Record<string, unknown>;
  [field: string]: unknown;
}

export function readVehicles(): Record<string, VehicleEntry> | null {
  const parsed: unknown = JSON.parse(getItem('lt_vehicles') ?? 'null');
  return typeof parsed === 'object' && parsed !== null && !Array.isArray(parsed)
    ? (parsed as Record<string, VehicleEntry>)
    : null;
}
