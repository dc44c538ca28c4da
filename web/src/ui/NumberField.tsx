// A number input that lets the user type freely: what is typed stays until it is a number,
// which is then handed on; leaving the field shows the value it holds.
import { useId, useState } from 'react';

export interface NumberFieldProps {
  label: string;
  value: number;
  onValue: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  disabled?: boolean;
  /** Holds a typed number to the field's range; the field then shows the held value at once. */
  bound?: (value: number) => number;
}

export function NumberField(props: NumberFieldProps) {
  const { label, value, onValue, min, max, step, disabled, bound } = props;
  const id = useId();
  const [draft, setDraft] = useState(String(value));
  // A value from outside (a re-read, a clamp) replaces what was typed when they differ.
  const [shown, setShown] = useState(value);
  if (shown !== value) {
    setShown(value);
    if (draft.trim() === '' || Number(draft) !== value) setDraft(String(value));
  }
  return (
    <span className="number-field">
      <label htmlFor={id} className="form-label">
        {label}
      </label>
      <input
        id={id}
        className="form-input"
        type="number"
        inputMode="decimal"
        value={draft}
        min={min}
        max={max}
        step={step}
        disabled={disabled}
        onChange={(e) => {
          setDraft(e.target.value);
          const n = e.target.valueAsNumber;
          if (e.target.value.trim() === '' || !Number.isFinite(n)) return;
          const held = bound ? bound(n) : n;
          if (held !== n) setDraft(String(held));
          onValue(held);
        }}
        onBlur={() => setDraft(String(value))}
      />
    </span>
  );
}
