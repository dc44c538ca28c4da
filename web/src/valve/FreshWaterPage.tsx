// The Fresh Water Systems page: one panel per LinkTap valve of the active vehicle. The list is
// read again on every settings_updated; panels are keyed by record id and a record that did
// not change keeps its object, so the panels stay mounted and their polls, timers and flood
// listeners run on.
import { useEffect, useState } from 'react';
import { getDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { ValvePanel } from './ValvePanel';

export const NO_VALVES_TEXT = 'No Fresh Water LinkTap devices configured.';

function readValves(): DeviceRecord[] {
  try {
    return getDevices().filter((d) => d.type === 'linktap_valve');
  } catch {
    return [];
  }
}

/** The new list, with the old record objects wherever a record is unchanged. */
function keepUnchanged(was: DeviceRecord[], now: DeviceRecord[]): DeviceRecord[] {
  const old = new Map(was.map((d) => [d.id, d]));
  const next = now.map((d) => {
    const o = old.get(d.id);
    return o && JSON.stringify(o) === JSON.stringify(d) ? o : d;
  });
  return next.length === was.length && next.every((d, i) => d === was[i]) ? was : next;
}

export function FreshWaterPage() {
  const [valves, setValves] = useState(readValves);
  useEffect(
    () =>
      onWindowEvent('settings_updated', () => setValves((was) => keepUnchanged(was, readValves()))),
    [],
  );
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 16 }}>
      <h2 style={{ margin: 0 }}>Fresh Water Systems</h2>
      {valves.length === 0 ? (
        <p style={{ color: 'var(--text-secondary)' }}>{NO_VALVES_TEXT}</p>
      ) : (
        valves.map((device) => <ValvePanel key={device.id} device={device} />)
      )}
    </div>
  );
}
