// Share links to the web trip planner: the route rides in the link's fragment, which a browser
// never sends to a server, as "1." + base64url of compact JSON.
import { bytesToBase64 } from '../bridge/base64';
import { webTripPlannerUrl } from '../bridge/deployment';
import type { TripRoute } from './route';

/** Routes longer than this have no link: the link would outgrow what browsers keep. */
export const MAX_LINK_WAYPOINTS = 200;
/** Names travel cut to this many characters. */
export const MAX_LINK_NAME = 60;

type LinkPoint = [number, number] | [number, number, string];

const round5 = (x: number) => Math.round(x * 1e5) / 1e5;

/** The first `MAX_LINK_NAME` code points: a surrogate pair is never split. */
const cut = (name: string) => Array.from(name).slice(0, MAX_LINK_NAME).join('');

function base64url(text: string): string {
  return bytesToBase64(new TextEncoder().encode(text))
    .replace(/\+/g, '-')
    .replace(/\//g, '_')
    .replace(/=+$/, '');
}

/** The link's payload, or null for a route without waypoints or with too many. */
export function routeSharePayload(route: TripRoute): string | null {
  const n = route.waypoints.length;
  if (n === 0 || n > MAX_LINK_WAYPOINTS) return null;
  const w = route.waypoints.map((p): LinkPoint => {
    const name = cut(p.name);
    return name ? [round5(p.lat), round5(p.lon), name] : [round5(p.lat), round5(p.lon)];
  });
  const name = cut(route.name);
  return `1.${base64url(JSON.stringify(name ? { w, n: name } : { w }))}`;
}

export function routeShareLink(route: TripRoute, base = webTripPlannerUrl): string | null {
  const payload = routeSharePayload(route);
  return payload === null ? null : `${base}/#r=${payload}`;
}
