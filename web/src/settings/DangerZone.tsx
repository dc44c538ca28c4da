// "Danger Zone": deleting the active vehicle, which needs another vehicle to fall back to.
export interface DangerZoneProps {
  vehicleCount: number;
  onDelete: () => void;
}

export function DangerZone({ vehicleCount, onDelete }: DangerZoneProps) {
  const onlyOne = vehicleCount <= 1;
  return (
    <div className="glass-card danger" role="group" aria-label="Danger Zone">
      <h3 style={{ marginTop: 0, color: 'var(--accent-red)' }}>Danger Zone</h3>
      <button type="button" className="btn-danger-glow" disabled={onlyOne} onClick={onDelete}>
        Delete this Vehicle
      </button>
      {onlyOne && (
        <p style={{ marginBottom: 0, fontSize: 13, color: 'var(--text-secondary)' }}>
          You cannot delete your only vehicle. To remove everything, delete your account in the
          Account tab.
        </p>
      )}
    </div>
  );
}
