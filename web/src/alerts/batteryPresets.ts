// Battery chemistries and the thresholds each one starts from, for 12 V and 24 V systems.

export const BATTERY_TYPES = Object.freeze([
  { key: 'flooded', label: 'Flooded Lead-Acid' },
  { key: 'agm', label: 'AGM (Sealed)' },
  { key: 'gel', label: 'Gel' },
  { key: 'lifepo4', label: 'Lithium (LiFePO₄)' },
  { key: 'custom', label: 'Custom (manual)' },
] as const);

export type BatteryType = (typeof BATTERY_TYPES)[number]['key'];

export const BATTERY_SYSTEMS = Object.freeze([
  { key: '12', label: '12 V' },
  { key: '24', label: '24 V' },
] as const);

export interface BatteryPresetValues {
  crit: number;
  low: number;
  normal: number;
  charge: number;
  over: number;
}

type Five = readonly [number, number, number, number, number];

// crit, low, normal, charge, over
const PRESETS: Readonly<Record<string, Readonly<Record<string, Five>>>> = Object.freeze({
  flooded: { '12': [11.8, 12.2, 12.6, 13.6, 15], '24': [23.6, 24.4, 25.2, 27.2, 30] },
  agm: { '12': [11.8, 12, 12.8, 13.6, 14.7], '24': [23.6, 24, 25.6, 27.2, 29.4] },
  gel: { '12': [11.8, 12, 12.8, 13.5, 14.2], '24': [23.6, 24, 25.6, 27, 28.4] },
  lifepo4: { '12': [12, 12.8, 13.2, 13.8, 14.6], '24': [24, 25.6, 26.4, 27.6, 29.2] },
});

/** The preset of `type` on a `system` V system; null for `custom` and any unknown pair. */
export function batteryPresetValues(type: string, system: string): BatteryPresetValues | null {
  const five = Object.hasOwn(PRESETS, type) ? PRESETS[type]?.[system] : undefined;
  if (!five || !Object.hasOwn(PRESETS[type] ?? {}, system)) return null;
  const [crit, low, normal, charge, over] = five;
  return { crit, low, normal, charge, over };
}
