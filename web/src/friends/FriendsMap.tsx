// The Friends map (the Friends view's `map` mode): friends' live positions and the vessels listed
// around the boat, on a map that fills the window. The listing follows the centre and the zoom;
// only the latest query's answer is shown, so a slow answer for a view already left cannot
// bring its vessels back.
import { useEffect, useMemo, useRef, useState } from 'react';
import { onWindowEvent } from '../core/windowEvents';
import { VesselMap, type MapMarker } from '../map';
import { readVehicleLocation } from '../position';
import {
  discoveryRadiusForView,
  FRIENDS_MAP_COLORS,
  friendsMapMarkers,
  type FriendPosition,
  type FriendsMapMarker,
} from './discovery';
import { listFriendOfVehicles } from './friends';
import type { FriendsModeProps } from './friendsSlots';
import { readLivePosition } from './locationShares';
import { fetchNearbyVessels, type ListedVessel } from './vesselProfile';

export const NO_POSITION_TEXT =
  'The map needs your vessel’s position. Once a GPS fix arrives, your friends and nearby boats appear here.';
const START_ZOOM = 12;

interface Centre {
  lat: number;
  lon: number;
}

function readCentre(): Centre | null {
  const here = readVehicleLocation();
  return here ? { lat: here.lat, lon: here.lon } : null;
}

/** Every vehicle the user is a friend of whose live position can be read; the rest are left out. */
async function friendPositions(): Promise<FriendPosition[]> {
  const vehicles = await listFriendOfVehicles().catch(() => []);
  const positions = await Promise.all(
    vehicles.map((v) => readLivePosition(v.vehicleId).catch(() => null)),
  );
  return vehicles.flatMap((v, i) => {
    const p = positions[i];
    return p ? [{ vehicleId: v.vehicleId, name: v.vehicleName.trim() || 'A friend', ...p }] : [];
  });
}

const overlay = { position: 'absolute', zIndex: 2 } as const;

function Ring({ color }: { color: string }) {
  return (
    <span
      style={{
        display: 'inline-block',
        width: 12,
        height: 12,
        borderRadius: '50%',
        border: `3px solid ${color}`,
        marginRight: 4,
        verticalAlign: 'middle',
      }}
    />
  );
}

export function FriendsMap({ onBack }: FriendsModeProps) {
  const [centre, setCentre] = useState<Centre | null>(readCentre);
  const [zoom, setZoom] = useState(START_ZOOM);
  const [friends, setFriends] = useState<FriendPosition[]>([]);
  const [boats, setBoats] = useState<ListedVessel[]>([]);
  const [open, setOpen] = useState<FriendsMapMarker | null>(null);
  const query = useRef(0);

  useEffect(
    () =>
      onWindowEvent('settings_updated', () =>
        setCentre((was) => {
          const now = readCentre();
          return now && was && now.lat === was.lat && now.lon === was.lon ? was : now;
        }),
      ),
    [],
  );

  useEffect(() => {
    let live = true;
    void friendPositions().then((list) => {
      if (live) setFriends(list);
    });
    return () => {
      live = false;
    };
  }, []);

  const lat = centre?.lat;
  const lon = centre?.lon;
  useEffect(() => {
    if (lat === undefined || lon === undefined) return;
    const mine = ++query.current;
    const miles = discoveryRadiusForView(lat, zoom, window.innerWidth, window.innerHeight);
    void fetchNearbyVessels(lat, lon, miles).then((list) => {
      if (mine === query.current) setBoats(list);
    });
  }, [lat, lon, zoom]);

  // A query still on its way when the map closes must not land.
  useEffect(
    () => () => {
      query.current += 1;
    },
    [],
  );

  const markers = useMemo<MapMarker[]>(
    () => friendsMapMarkers(friends, boats).map((m) => ({ ...m, onClick: () => setOpen(m) })),
    [friends, boats],
  );

  if (!centre) {
    return (
      <div className="friends-map">
        <header style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
          <button onClick={onBack} aria-label="Back to friends">
            ←
          </button>
          <h2 style={{ margin: 0 }}>Friends</h2>
        </header>
        <p>{NO_POSITION_TEXT}</p>
      </div>
    );
  }

  return (
    <div className="friends-map" style={{ position: 'fixed', inset: 0 }}>
      <VesselMap
        lat={centre.lat}
        lon={centre.lon}
        zoom={zoom}
        onZoom={setZoom}
        fill
        markers={markers}
      />
      <button
        onClick={onBack}
        aria-label="Back to friends"
        style={{ ...overlay, top: 12, left: 12 }}
      >
        ←
      </button>
      <div
        className="friends-map-legend"
        style={{ ...overlay, bottom: 24, left: 12, background: '#fff', padding: '4px 8px' }}
      >
        <span style={{ marginRight: 12 }}>
          <Ring color={FRIENDS_MAP_COLORS.friend} />
          Friends
        </span>
        <span style={{ marginRight: 12 }}>
          <Ring color={FRIENDS_MAP_COLORS.nearby} />
          Nearby
        </span>
        <span>
          <Ring color={FRIENDS_MAP_COLORS.public} />
          Public
        </span>
      </div>
      {open && (
        <div
          role="dialog"
          aria-label={open.label}
          style={{
            ...overlay,
            top: 12,
            right: 12,
            background: '#fff',
            padding: 12,
            border: `3px solid ${open.color}`,
            borderRadius: 8,
          }}
        >
          <p style={{ margin: '0 0 8px' }}>{open.label}</p>
          <button onClick={() => setOpen(null)}>Close</button>
        </div>
      )}
    </div>
  );
}
