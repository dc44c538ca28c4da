// The console's one busy flag over controls it does not draw itself (the LAN sections'): while
// an action runs, every control inside is disabled.
import type { ReactNode } from 'react';

export function BusyFieldset({ busy, children }: { busy: boolean; children: ReactNode }) {
  return (
    <fieldset disabled={busy} style={{ border: 0, margin: 0, padding: 0, minWidth: 0 }}>
      {children}
    </fieldset>
  );
}
