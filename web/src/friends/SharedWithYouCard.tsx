// The positions friends share with the user: one row per vehicle whose live position the user
// may read (the document rules decide), each with a map that opens under the list.
import { useEffect, useState } from 'react';
import { formatRelativeTime } from '../core/vehicleLocation';
import { VesselMap } from '../map';
import { formatLatLon } from '../position';
import { listFriendOfVehicles } from './friends';
import { readLivePosition, type LivePosition } from './locationShares';

const LIST_MS = 60_000;
const CLOCK_MS = 30_000;
const START_ZOOM = 12;

interface SharedVehicle {
  vehicleId: string;
  vehicleName: string;
  position: LivePosition;
}

export async function loadSharedPositions(): Promise<SharedVehicle[]> {
  let vehicles: Awaited<ReturnType<typeof listFriendOfVehicles>>;
  try {
    vehicles = await listFriendOfVehicles();
  } catch {
    return [];
  }
  const read = await Promise.all(
    vehicles.map(async (v) => {
      try {
        const position = await readLivePosition(v.vehicleId);
        return position ? [{ ...v, position }] : [];
      } catch {
        return [];
      }
    }),
  );
  return read.flat();
}

export function SharedWithYouCard() {
  const [shared, setShared] = useState<SharedVehicle[] | null>(null);
  const [now, setNow] = useState(Date.now);
  const [open, setOpen] = useState<string | null>(null);
  const [zoom, setZoom] = useState(START_ZOOM);

  useEffect(() => {
    let live = true;
    const load = () =>
      void loadSharedPositions().then((list) => {
        if (live) setShared(list);
      });
    load();
    const listTimer = setInterval(load, LIST_MS);
    const clock = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => {
      live = false;
      clearInterval(listTimer);
      clearInterval(clock);
    };
  }, []);

  if (!shared || shared.length === 0) return null;
  const opened = shared.find((v) => v.vehicleId === open);

  return (
    <section className="card shared-with-you" style={{ marginBottom: 16 }}>
      <h3>
        Shared with you <small>{shared.length}</small>
      </h3>
      {shared.map((v) => (
        <div
          key={v.vehicleId}
          className="shared-with-you-row"
          style={{ display: 'flex', alignItems: 'center', gap: 8, cursor: 'pointer' }}
          onClick={() => setOpen(open === v.vehicleId ? null : v.vehicleId)}
        >
          <strong>{v.vehicleName || 'A friend’s boat'}</strong>
          <span className="muted">
            {formatLatLon(v.position.lat, v.position.lon)} ·{' '}
            {formatRelativeTime(v.position.ts, now)}
          </span>
          <button style={{ marginLeft: 'auto' }}>{open === v.vehicleId ? 'Hide' : 'Map'}</button>
        </div>
      ))}
      {opened && (
        <div className="shared-with-you-map" style={{ marginTop: 8 }}>
          <VesselMap
            key={opened.vehicleId}
            lat={opened.position.lat}
            lon={opened.position.lon}
            zoom={zoom}
            onZoom={setZoom}
          />
        </div>
      )}
    </section>
  );
}
