// A labelled field: the label above the control it names.
import { useId, type InputHTMLAttributes, type ReactNode } from 'react';

export interface FieldRowProps {
  label: ReactNode;
  /** Renders the control with the id the label points at. */
  children: (id: string) => ReactNode;
}

export function FieldRow({ label, children }: FieldRowProps) {
  const id = useId();
  return (
    <div>
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      {children(id)}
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
}

/** A labelled text input: what is typed is handed on as it is. */
export function TextField({ label, value, onValue, ...input }: TextFieldProps) {
  return (
    <FieldRow label={label}>
      {(id) => (
        <input
          id={id}
          className="form-input"
          value={value}
          onChange={(e) => onValue(e.target.value)}
          {...input}
        />
      )}
    </FieldRow>
  );
}
