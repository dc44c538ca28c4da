// The Cameras section of the systems view: a card per enabled camera of the active vehicle.
import { useDeviceRecords } from '../core/useDeviceRecords';
import type { DeviceRecord } from '../core/VehicleManager';
import { CameraCard } from './CameraCard';

// Module-level, so the records hook keeps one selection for the page's life.
const isShownCamera = (d: DeviceRecord) => d.type === 'camera' && d.enabled !== false;

export function CamerasPage() {
  const cameras = useDeviceRecords(isShownCamera);
  return (
    <section className="stack" aria-label="Cameras">
      {cameras.length === 0 ? (
        <div className="glass-card">
          <p style={{ margin: 0 }}>
            📷 No cameras yet. Add a <b>wired Reolink PoE camera</b> in Settings → Devices → Camera
            — motion becomes a security alert here.
          </p>
        </div>
      ) : (
        <div
          style={{
            display: 'grid',
            gridTemplateColumns: 'repeat(auto-fill, minmax(320px, 1fr))',
            gap: 16,
          }}
        >
          {cameras.map((camera) => (
            <CameraCard key={camera.id} camera={camera} />
          ))}
        </div>
      )}
    </section>
  );
}
