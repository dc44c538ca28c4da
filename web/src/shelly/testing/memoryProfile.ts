// A profile for tests of code that reads one: a plain object of stored texts.
import type { ProfileReader } from '../shellyThresholds';

export function memoryProfile(values: Record<string, string> = {}): ProfileReader {
  const stored = new Map(Object.entries(values));
  return { getItem: (key) => stored.get(key) ?? null };
}
