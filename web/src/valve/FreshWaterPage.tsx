// The Fresh Water Systems page: one panel per LinkTap valve of the active vehicle. The list is
// read again on every settings_updated; panels are keyed by record id and a record that did
// not change keeps its object, so the panels stay mounted and their polls, timers and flood
// listeners run on.
import { useDeviceRecords } from '../core/useDeviceRecords';
import type { DeviceRecord } from '../core/VehicleManager';
import { ValvePanel } from './ValvePanel';

export const NO_VALVES_TEXT = 'No Fresh Water LinkTap devices configured.';

const isValve = (d: DeviceRecord) => d.type === 'linktap_valve';

export function FreshWaterPage() {
  const valves = useDeviceRecords(isValve);
  return (
    <div className="stack">
      <h2 style={{ margin: 0 }}>Fresh Water Systems</h2>
      {valves.length === 0 ? (
        <p style={{ color: 'var(--text-secondary)' }}>{NO_VALVES_TEXT}</p>
      ) : (
        valves.map((device) => <ValvePanel key={device.id} device={device} />)
      )}
    </div>
  );
}
