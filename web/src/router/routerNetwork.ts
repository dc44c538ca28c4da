// Whether this computer is on a router's own network, as far as the app can tell: one of its
// addresses shares the router's /24. A saved router password goes only where that holds, so a
// laptop away from the vehicle never signs in to whatever answers at the same private address.
import { invokeNative } from '../bridge/linktapHttp';

const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

/** The first three dotted parts of an IPv4 address, or null for anything else. */
function prefix24(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  const m = IPV4.exec(address.trim());
  return m ? `${m[1]}.${m[2]}.${m[3]}` : null;
}

/** This computer's IPv4 addresses as the shell lists them; none when it cannot. */
export async function localIpv4s(): Promise<string[]> {
  try {
    const ips = await invokeNative<unknown>('local_ipv4s');
    return Array.isArray(ips) ? ips.filter((ip): ip is string => typeof ip === 'string') : [];
  } catch {
    return [];
  }
}

/** Whether one of this computer's addresses is in the /24 of `netHost`. */
export async function onRouterNetwork(netHost: unknown): Promise<boolean> {
  const router = prefix24(netHost);
  if (!router) return false;
  return (await localIpv4s()).some((ip) => prefix24(ip) === router);
}

/** This computer's first address in the /24 of `netHost`, or null. */
export async function localAddressOn(netHost: unknown): Promise<string | null> {
  const router = prefix24(netHost);
  if (!router) return null;
  return (await localIpv4s()).find((ip) => prefix24(ip) === router)?.trim() ?? null;
}
