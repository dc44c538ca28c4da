// A labelled field: the label above the control it names, and under it the field's hint and
// its error, both tied to the control so a screen reader reads them with it.
import { useId, type InputHTMLAttributes, type ReactNode } from 'react';

export interface FieldControlIds {
  /** The ids of the hint and the error shown, for the control's aria-describedby. */
  describedBy: string | undefined;
  invalid: boolean;
}

export interface FieldRowProps {
  label: ReactNode;
  hint?: ReactNode;
  /** What is wrong with what was typed, in the field's own words; nothing when all is well. */
  error?: string | null;
  /** Renders the control with the id the label points at. */
  children: (id: string, aria: FieldControlIds) => ReactNode;
}

export function FieldRow({ label, hint, error, children }: FieldRowProps) {
  const id = useId();
  const hintId = `${id}-hint`;
  const errorId = `${id}-error`;
  const shown = [hint ? hintId : '', error ? errorId : ''].filter((s) => s !== '');
  return (
    <div className={error ? 'field-row field-row-invalid' : 'field-row'}>
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      {children(id, {
        describedBy: shown.length > 0 ? shown.join(' ') : undefined,
        invalid: Boolean(error),
      })}
      {hint ? (
        <p className="field-hint" id={hintId}>
          {hint}
        </p>
      ) : null}
      {error ? (
        <p className="field-error" id={errorId} role="alert">
          {error}
        </p>
      ) : null}
    </div>
  );
}

export interface TextFieldProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  'id' | 'className' | 'value' | 'onChange'
> {
  label: ReactNode;
  value: string;
  onValue: (value: string) => void;
  hint?: ReactNode;
  error?: string | null;
}

/** A labelled text input: what is typed is handed on as it is. */
export function TextField({ label, value, onValue, hint, error, ...input }: TextFieldProps) {
  return (
    <FieldRow label={label} hint={hint} error={error}>
      {(id, aria) => (
        <input
          id={id}
          className="form-input"
          value={value}
          aria-describedby={aria.describedBy}
          aria-invalid={aria.invalid || undefined}
          onChange={(e) => onValue(e.target.value)}
          {...input}
        />
      )}
    </FieldRow>
  );
}
