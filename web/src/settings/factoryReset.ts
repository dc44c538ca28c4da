// The factory-reset signal sent to a Shelly device that is being removed. Its address comes
// from the shared vehicle document, so only a bare IPv4 literal in the ranges the LAN bridge
// admits is used; anything else (a port, a path, a user part, a name) counts as unknown, so
// that no stored value can aim the request at another host or path.
import { routedFetch, type RoutedFetchInit } from '../bridge/nativeFetch';
import type { RoutedResponse } from '../bridge/types';

const RESET_TIMEOUT_MS = 5000;

function octet(part: string): number | null {
  // No leading zeros: "010" reads as octal to some parsers.
  if (!/^(0|[1-9]\d{0,2})$/.test(part)) return null;
  const n = Number(part);
  return n <= 255 ? n : null;
}

function inLanRanges([a, b]: number[]): boolean {
  return (
    a === 10 ||
    a === 127 ||
    (a === 169 && b === 254) ||
    (a === 172 && b !== undefined && b >= 16 && b <= 31) ||
    (a === 192 && b === 168)
  );
}

/** The device's address when it is a usable reset target, else null. */
export function factoryResetTarget(localIp: unknown): string | null {
  if (typeof localIp !== 'string') return null;
  const text = localIp.trim();
  const parts = text.split('.');
  if (parts.length !== 4) return null;
  const octets = parts.map(octet);
  if (octets.some((o) => o === null)) return null;
  return inLanRanges(octets as number[]) ? text : null;
}

export type ResetFetch = (url: string, init?: RoutedFetchInit) => Promise<RoutedResponse>;

/** Sends the reset to a target of `factoryResetTarget`; true when the device answered 2xx. */
export async function sendFactoryReset(
  target: string,
  fetchFn: ResetFetch = routedFetch,
): Promise<boolean> {
  if (factoryResetTarget(target) !== target) return false;
  try {
    const response = await fetchFn(`http://${target}/rpc/Shelly.FactoryReset`, {
      method: 'GET',
      timeoutMs: RESET_TIMEOUT_MS,
      // The page's own fetch (outside the shell) knows no timeoutMs.
      signal: AbortSignal.timeout(RESET_TIMEOUT_MS + 1000),
    });
    return response.ok;
  } catch {
    return false;
  }
}
