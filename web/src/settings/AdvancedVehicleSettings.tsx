// "▸ Advanced Vehicle Settings": the Device Password, the cloud update schedule and the
// Vehicle Wi-Fi, folded away by default.
import { useState, type ReactNode } from 'react';

export function AdvancedVehicleSettings({ children }: { children: ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button
        type="button"
        className="btn-secondary"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        {open ? '▾' : '▸'} Advanced Vehicle Settings
      </button>
      {open && (
        <div style={{ display: 'flex', flexDirection: 'column', gap: 14, marginTop: 12 }}>
          {children}
        </div>
      )}
    </div>
  );
}
