// The port a router's hub-lite listener answers on, probed once per host for the page's life.
// Enrolling an agent drops the cache, since a freshly enrolled router may have moved ports.
import { routedFetch } from '../bridge/nativeFetch';

export const HUB_LITE_PORT = 8722;
/** The older listener port, on which the door is always addressed. */
export const DOOR_PORT = 8181;

const PING_TIMEOUT_MS = 2_500;

// For the page's lifetime: host → the port whose ping answered.
const hubPorts = new Map<string, number>();

async function pings(host: string, port: number): Promise<boolean> {
  try {
    const res = await routedFetch(`http://${host}:${port}/api/hub/ping`, {
      method: 'GET',
      timeoutMs: PING_TIMEOUT_MS,
    });
    await res.text().catch(() => '');
    return res.status >= 200 && res.status < 300;
  } catch {
    return false;
  }
}

/** The port a router's hub-lite listener answers on: 8722, else the older 8181. */
export async function resolveHubPort(host: string | null | undefined): Promise<number> {
  const h = (host ?? '').trim();
  if (h === '') return DOOR_PORT;
  const cached = hubPorts.get(h);
  if (cached !== undefined) return cached;
  for (const port of [HUB_LITE_PORT, DOOR_PORT]) {
    if (await pings(h, port)) {
      hubPorts.set(h, port);
      return port;
    }
  }
  // Not cached: the router may simply be off this network right now.
  return DOOR_PORT;
}

/** Forgets one host's port, or every host's. */
export function forgetHubPort(host?: string | null): void {
  if (host === undefined || host === null) hubPorts.clear();
  else hubPorts.delete(host.trim());
}
