// A labelled field: the label above the control it names.
import { useId, type ReactNode } from 'react';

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
