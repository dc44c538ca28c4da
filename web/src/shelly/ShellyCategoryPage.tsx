// One Shelly page of the systems view: the category's title and a card per device of its role.
import { useMemo } from 'react';
import { useDeviceRecords } from '../core/useDeviceRecords';
import type { DeviceRecord } from '../core/VehicleManager';
import { emptyCategoryText, SHELLY_CATEGORIES } from './shellyCategories';
import type { ShellyCategory } from './shellyRoles';
import { ShellySensorCard } from './ShellySensorCard';

export function ShellyCategoryPage({ category }: { category: ShellyCategory }) {
  const { role, title, color } = SHELLY_CATEGORIES[category];
  const match = useMemo(
    () => (d: DeviceRecord) => d.type === 'shelly_sensor' && d.role === role,
    [role],
  );
  const devices = useDeviceRecords(match);
  return (
    <section className="stack" aria-label={title}>
      <h2 style={{ margin: 0, fontSize: 28, color }}>{title}</h2>
      {devices.length === 0 ? (
        <p style={{ color: 'var(--text-secondary)' }}>{emptyCategoryText(category)}</p>
      ) : (
        <div
          style={{
            display: 'grid',
            gridTemplateColumns: 'repeat(auto-fill, minmax(280px, 1fr))',
            gap: 16,
          }}
        >
          {devices.map((device) => (
            <ShellySensorCard key={device.id} device={device} />
          ))}
        </div>
      )}
    </section>
  );
}
