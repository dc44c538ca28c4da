// The panel's per-valve keys: the tank-fill, wash-down and target inputs, keyed by the valve's
// LinkTap id (else its record id), with their defaults and bounds.
import { profileStore, type ProfileStore } from '../../alarms/storage';

export interface ValveInputs {
  /** Tank-fill volume in the user's unit, at least 1. */
  inputVol: number;
  /** Tank-fill maximum duration in minutes, at least 1. */
  inputDur: number;
  delMins: number;
  /** 0..59. */
  delSecs: number;
  /** Wash-down minutes, read capped at 720. */
  washDur: number;
  wdResume: boolean;
  /** The current run's target duration in seconds. */
  targetDur: number;
  /** The current run's target volume in litres. */
  targetVol: number;
}

export type ValveNumberField = Exclude<keyof ValveInputs, 'wdResume'>;

interface NumberRule {
  prefix: string;
  fallback: number;
  bound: (n: number) => number;
}

const atLeast = (min: number) => (n: number) => Math.max(min, n);

const NUMBER_RULES: Readonly<Record<ValveNumberField, NumberRule>> = Object.freeze({
  inputVol: { prefix: 'lt_input_vol_', fallback: 50, bound: atLeast(1) },
  inputDur: { prefix: 'lt_input_dur_', fallback: 15, bound: atLeast(1) },
  delMins: { prefix: 'lt_del_mins_', fallback: 0, bound: (n) => Math.max(0, Math.floor(n)) },
  delSecs: {
    prefix: 'lt_del_secs_',
    fallback: 15,
    bound: (n) => Math.min(59, Math.max(0, Math.floor(n))),
  },
  washDur: { prefix: 'lt_wash_dur_', fallback: 30, bound: (n) => Math.min(720, Math.max(1, n)) },
  targetDur: { prefix: 'lt_target_dur_', fallback: 0, bound: atLeast(0) },
  targetVol: { prefix: 'lt_target_vol_', fallback: 0, bound: atLeast(0) },
});

const RESUME_PREFIX = 'lt_wd_resume_';
const NUMBER_FIELDS = Object.keys(NUMBER_RULES) as ValveNumberField[];

/** A value held to its field's bounds; a value that is not a finite number is the default. */
export function boundInput(field: ValveNumberField, value: number): number {
  const rule = NUMBER_RULES[field];
  return Number.isFinite(value) ? rule.bound(value) : rule.fallback;
}

function readNumber(field: ValveNumberField, id: string, storage: ProfileStore): number {
  const text = storage.getItem(NUMBER_RULES[field].prefix + id);
  if (text === null || text.trim() === '') return NUMBER_RULES[field].fallback;
  return boundInput(field, Number(text));
}

export function readValveInputs(id: string, storage: ProfileStore = profileStore): ValveInputs {
  const out = { wdResume: storage.getItem(RESUME_PREFIX + id) === 'true' } as ValveInputs;
  for (const field of NUMBER_FIELDS) out[field] = readNumber(field, id, storage);
  return out;
}

/** The key writes that bring the stored inputs to `inputs`: only fields whose value changed. */
export function valveInputWrites(
  id: string,
  inputs: ValveInputs,
  storage: ProfileStore = profileStore,
): [key: string, value: string][] {
  const stored = readValveInputs(id, storage);
  const writes: [string, string][] = [];
  for (const field of NUMBER_FIELDS) {
    if (inputs[field] !== stored[field]) {
      writes.push([NUMBER_RULES[field].prefix + id, String(inputs[field])]);
    }
  }
  if (inputs.wdResume !== stored.wdResume) {
    writes.push([RESUME_PREFIX + id, inputs.wdResume ? 'true' : 'false']);
  }
  return writes;
}
