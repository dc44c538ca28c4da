// What the Friends map asks for and draws: the listing radius that covers the window at the
// current zoom, and the markers of friends and listed vessels (a listed vessel where a friend
// already is is that friend, drawn once).
import { DISCOVERY_RADII_MILES, type ListedVessel } from './vesselProfile';

export const FRIENDS_MAP_COLORS = Object.freeze({
  friend: '#0b7a4c',
  nearby: '#f59e0b',
  public: '#59716c',
});

const METRES_PER_MILE = 1609.344;
/** How close, in degrees of latitude and of longitude, a listed vessel is to count as a friend. */
const SAME_PLACE_DEG = 0.0005;

/** Miles from the centre to a corner of the window. */
export function viewRadiusMiles(lat: number, zoom: number, width: number, height: number): number {
  const metresPerPixel = (156543.03392 * Math.cos((lat * Math.PI) / 180)) / 2 ** zoom;
  return (metresPerPixel * (Math.sqrt(width ** 2 + height ** 2) / 2)) / METRES_PER_MILE;
}

/** The smallest listing radius that covers the window, else the largest. */
export function discoveryRadiusForView(
  lat: number,
  zoom: number,
  width: number,
  height: number,
): number {
  const miles = viewRadiusMiles(lat, zoom, width, height);
  const largest = DISCOVERY_RADII_MILES[DISCOVERY_RADII_MILES.length - 1] ?? 50;
  return DISCOVERY_RADII_MILES.find((r) => r >= miles) ?? largest;
}

export interface FriendPosition {
  vehicleId: string;
  name: string;
  lat: number;
  lon: number;
}

export interface FriendsMapMarker {
  id: string;
  lat: number;
  lon: number;
  color: string;
  label: string;
  glyph?: string;
}

export function friendsMapMarkers(
  friends: readonly FriendPosition[],
  boats: readonly ListedVessel[],
): FriendsMapMarker[] {
  const out: FriendsMapMarker[] = friends.map((f) => ({
    id: `f:${f.vehicleId}`,
    lat: f.lat,
    lon: f.lon,
    color: FRIENDS_MAP_COLORS.friend,
    label: f.name,
    glyph: '★',
  }));
  for (const b of boats) {
    const atFriend = friends.some(
      (f) => Math.abs(f.lat - b.lat) <= SAME_PLACE_DEG && Math.abs(f.lon - b.lon) <= SAME_PLACE_DEG,
    );
    if (atFriend) continue;
    out.push({
      id: `b:${b.id}`,
      lat: b.lat,
      lon: b.lon,
      color: b.visibility === 'radius' ? FRIENDS_MAP_COLORS.nearby : FRIENDS_MAP_COLORS.public,
      label: b.name.trim() || 'Vessel',
    });
  }
  return out;
}
