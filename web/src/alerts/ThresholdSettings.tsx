// The threshold panel of the Devices tab's "Advanced Options": battery thresholds with their
// chemistry presets, and the shore-power thresholds. The readings' classifier reads the same keys.
import { useId, useState } from 'react';
import type { SnapshotSlotProps } from '../settings';
import { BATTERY_SYSTEMS, BATTERY_TYPES, batteryPresetValues } from './batteryPresets';
import {
  BATTERY_FIELDS,
  readTypedNumber,
  roundTypedTenths,
  SHORE_FIELDS,
  type ThresholdField,
} from './thresholdFields';

type Snapshot = SnapshotSlotProps['snapshot'];

interface VoltFieldProps {
  def: ThresholdField;
  value: number;
  /** The stored number for a typed entry; null stores nothing. */
  parse: (text: string) => number | null;
  onValue: (value: number) => void;
}

function VoltField({ def, value, parse, onValue }: VoltFieldProps) {
  const id = useId();
  const hintId = useId();
  const [draft, setDraft] = useState(String(value));
  const [shown, setShown] = useState(value);
  // A value from outside (a preset, a re-read) replaces the entry unless the entry means it.
  if (shown !== value) {
    setShown(value);
    if (parse(draft) !== value) setDraft(String(value));
  }
  return (
    <div>
      <label className="form-label" htmlFor={id}>
        {def.label}
      </label>
      <div className="row" style={{ alignItems: 'center', gap: 6 }}>
        <input
          id={id}
          className="form-input"
          type="number"
          inputMode="decimal"
          min={def.min}
          max={def.max}
          step={def.step}
          value={draft}
          aria-describedby={hintId}
          onChange={(e) => {
            setDraft(e.target.value);
            const n = parse(e.target.value);
            if (n !== null) onValue(n);
          }}
          onBlur={() => setDraft(String(value))}
        />
        <span>V</span>
      </div>
      <div className="hint" id={hintId}>
        {def.hint}
      </div>
    </div>
  );
}

/** The patch that chooses `type` on a `system` V system, with its preset unless custom. */
export function batteryChoicePatch(type: string, system: string): Partial<Snapshot> {
  const patch: Partial<Snapshot> = { battType: type, battSystemV: system };
  const preset = type === 'custom' ? null : batteryPresetValues(type, system);
  if (preset) for (const f of BATTERY_FIELDS) patch[f.field] = preset[f.preset];
  return patch;
}

export function ThresholdSettings({ snapshot, update }: SnapshotSlotProps) {
  const typeId = useId();
  const systemId = useId();
  return (
    <div className="stack">
      <section className="glass-card" aria-label="Fresh Water">
        <h3>Fresh Water</h3>
        <p className="hint">
          Normal Run Profile settings are now configured per device. Go to{' '}
          <strong>Configuration</strong> → select a valve → tap the ⚙️ gear icon.
        </p>
      </section>
      <section className="glass-card" aria-label="High Water/Flood">
        <h3>High Water/Flood</h3>
        <p className="hint">No advanced settings currently available.</p>
      </section>
      <section className="glass-card" aria-label="Batteries">
        <h3>Batteries</h3>
        <p className="hint">Alert thresholds applied to house and engine battery sensors.</p>
        <p className="hint">
          Choosing a battery type / system fills the thresholds below with recommended values. Pick{' '}
          <strong>Custom (manual)</strong> — or just edit any field — to set your own.
        </p>
        <div className="row" style={{ gap: 10, flexWrap: 'wrap' }}>
          <div>
            <label className="form-label" htmlFor={typeId}>
              Battery Type
            </label>
            <select
              id={typeId}
              className="form-input"
              value={snapshot.battType}
              onChange={(e) => update(batteryChoicePatch(e.target.value, snapshot.battSystemV))}
            >
              {BATTERY_TYPES.map((t) => (
                <option key={t.key} value={t.key}>
                  {t.label}
                </option>
              ))}
            </select>
          </div>
          <div>
            <label className="form-label" htmlFor={systemId}>
              System Voltage
            </label>
            <select
              id={systemId}
              className="form-input"
              value={snapshot.battSystemV}
              onChange={(e) => update(batteryChoicePatch(snapshot.battType, e.target.value))}
            >
              {BATTERY_SYSTEMS.map((s) => (
                <option key={s.key} value={s.key}>
                  {s.label}
                </option>
              ))}
            </select>
          </div>
        </div>
        {BATTERY_FIELDS.map((def) => (
          <VoltField
            key={def.field}
            def={def}
            value={snapshot[def.field]}
            parse={roundTypedTenths}
            onValue={(v) => update({ [def.field]: v, battType: 'custom' })}
          />
        ))}
      </section>
      <section className="glass-card" aria-label="⚡ Shore Power">
        <h3>⚡ Shore Power</h3>
        <p className="hint">Alert thresholds applied to shore power / AC inlet sensors.</p>
        {SHORE_FIELDS.map((def) => (
          <VoltField
            key={def.field}
            def={def}
            value={snapshot[def.field]}
            parse={readTypedNumber}
            onValue={(v) => update({ [def.field]: v })}
          />
        ))}
      </section>
    </div>
  );
}
