// The one-line outcome under a control ("✓ Saved", what a save or a roll-out did), announced to
// assistive technology as a status.
import type { ReactNode } from 'react';

export interface StatusLineProps {
  children: ReactNode;
  /** Green for a success, red for a failure; the text colour otherwise. */
  tone?: 'ok' | 'error';
  /** A span inside a row of controls rather than a line of its own. */
  inline?: boolean;
}

export function StatusLine({ children, tone, inline = false }: StatusLineProps) {
  const className = tone ? `status-line status-line-${tone}` : 'status-line';
  return inline ? (
    <span role="status" className={className}>
      {children}
    </span>
  ) : (
    <div role="status" className={className}>
      {children}
    </div>
  );
}
