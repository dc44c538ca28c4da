// The frame every add-device wizard draws its steps in: a scrolling card under its title, and the
// wrapping row of a step's buttons.
import type { ReactNode } from 'react';

export function WizardCard({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="glass-card" style={{ maxHeight: '90vh', overflowY: 'auto' }}>
      <h3 style={{ marginTop: 0 }}>{title}</h3>
      {children}
    </div>
  );
}

export function WizardActions({ children }: { children: ReactNode }) {
  return (
    <div className="modal-actions" style={{ flexWrap: 'wrap' }}>
      {children}
    </div>
  );
}
