// The vehicle and account menu at the right of the header (reused by the Friends and planner
// headers).
import { useEffect, useRef, useState } from 'react';
import { getActiveVehicleId, getVehiclesMap } from '../core/VehicleManager';
import { vehicleDisplayName } from '../core/vehicleName';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';

export interface MenuVehicle {
  id: string;
  name: string;
  type: string;
  active: boolean;
}

/** Every local vehicle, sorted by lower-cased name. */
export function menuVehicles(): MenuVehicle[] {
  const activeId = getActiveVehicleId();
  return Object.entries(getVehiclesMap())
    .map(([id, entry]) => {
      const config = (entry?.config ?? {}) as Record<string, unknown>;
      const type = typeof config.lt_vehicle_type === 'string' ? config.lt_vehicle_type : '';
      return { id, name: vehicleDisplayName(config.lt_vessel_name), type, active: id === activeId };
    })
    .sort((a, b) => a.name.toLowerCase().localeCompare(b.name.toLowerCase()));
}

export const vehicleIcon = (type: string): string => (type === 'boat' ? '⛵' : '📍');

function tooltip(vehicles: readonly MenuVehicle[]): string {
  if (vehicles.length === 0) return 'No vehicle';
  const active = vehicles.find((v) => v.active);
  return active ? `${vehicleIcon(active.type)} ${active.name}` : 'Select vehicle';
}

const SOON = ['Away Mode', 'Anchor Watch Mode', 'Underway Mode'];

const itemStyle = {
  display: 'flex',
  alignItems: 'center',
  gap: 8,
  width: '100%',
  padding: '8px 12px',
  background: 'none',
  border: 'none',
  textAlign: 'left',
} as const;

export function VehicleMenu() {
  const [vehicles, setVehicles] = useState(menuVehicles);
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => onWindowEvent('settings_updated', () => setVehicles(menuVehicles())), []);
  useEffect(() => {
    if (!open) return;
    const outside = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) setOpen(false);
    };
    document.addEventListener('mousedown', outside);
    return () => document.removeEventListener('mousedown', outside);
  }, [open]);

  const navigate = (key: string) => {
    setOpen(false);
    emitWindowEvent('navigate_view', key);
  };
  const active = vehicles.find((v) => v.active);

  return (
    <div ref={box} style={{ position: 'relative' }}>
      <button
        type="button"
        aria-label="Vehicle and account menu"
        aria-expanded={open}
        title={tooltip(vehicles)}
        onClick={() => setOpen((o) => !o)}
        style={{ width: 34, height: 34, borderRadius: '50%' }}
      >
        👤
      </button>
      {open && (
        <div
          role="menu"
          className="glass-card"
          style={{ position: 'absolute', right: 0, top: 40, minWidth: 220, zIndex: 50, padding: 4 }}
        >
          {active && (
            <div role="menuitem" aria-current="true" style={itemStyle}>
              <span>{vehicleIcon(active.type)}</span>
              <span style={{ flex: 1 }}>{active.name}</span>
              <span>✓</span>
            </div>
          )}
          {SOON.map((label) => (
            <button key={label} type="button" role="menuitem" disabled style={itemStyle}>
              <span style={{ flex: 1 }}>{label}</span>
              <span className="status-chip">Soon</span>
            </button>
          ))}
          <button
            type="button"
            role="menuitem"
            style={itemStyle}
            onClick={() => navigate('account')}
          >
            <span>👤</span> Account Profile
          </button>
          {vehicles.length > 0 ? (
            <button
              type="button"
              role="menuitem"
              style={itemStyle}
              onClick={() => navigate('vehicles')}
            >
              <span>⚙️</span> Manage Vehicle
            </button>
          ) : (
            <button
              type="button"
              role="menuitem"
              style={itemStyle}
              onClick={() => {
                setOpen(false);
                emitWindowEvent('exit_social_member');
              }}
            >
              <span>🚤</span> Add a vehicle
            </button>
          )}
        </div>
      )}
    </div>
  );
}
