// Looking for a GL.iNet router on this computer's networks when the Add Router wizard opens:
// the default gateways first, then .1 and .254 of each local /24, all asked at once.
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { routedFetch } from '../bridge/nativeFetch';
import type { RoutedFetchInit } from '../bridge/nativeFetch';
import type { RoutedResponse } from '../bridge/types';
import { readChallenge } from './glinet';
import { ROUTER_META } from './routerDrivers';

export interface FoundRouter {
  host: string;
  vendor: 'glinet';
  label: string;
}

export interface FindRouterOptions {
  /** The default gateways; `default_gateways` in the desktop shell when absent. */
  gateways?: readonly string[] | (() => Promise<readonly string[]>);
  /** This computer's private addresses; `local_ipv4s` when absent. */
  localAddresses?: readonly string[] | (() => Promise<readonly string[]>);
  fetch?: (url: string, init?: RoutedFetchInit) => Promise<RoutedResponse>;
}

export const PROBE_BODY = JSON.stringify({
  jsonrpc: '2.0',
  method: 'challenge',
  params: { username: 'root' },
  id: 0,
});

const DOTTED = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];
}

// A list that fails counts as empty.
async function listOf(
  given: FindRouterOptions['gateways'],
  fallback: () => Promise<unknown>,
): Promise<string[]> {
  try {
    if (Array.isArray(given)) return textList(given);
    return textList(await (typeof given === 'function' ? given() : fallback()));
  } catch {
    return [];
  }
}

/** The addresses to ask, in order: the gateways, then .1 and .254 of each local /24, once each. */
export function routerCandidates(
  gateways: readonly string[],
  localAddresses: readonly string[],
): string[] {
  const out: string[] = [];
  const add = (address: string) => {
    if (!out.includes(address)) out.push(address);
  };
  for (const g of gateways) if (DOTTED.test(g)) add(g);
  for (const local of localAddresses) {
    const m = DOTTED.exec(local);
    if (!m) continue;
    const prefix = `${m[1]}.${m[2]}.${m[3]}`;
    add(`${prefix}.1`);
    add(`${prefix}.254`);
  }
  return out;
}

async function answersAsGlinet(
  fetch: NonNullable<FindRouterOptions['fetch']>,
  host: string,
): Promise<boolean> {
  try {
    const response = await fetch(`http://${host}/rpc`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: PROBE_BODY,
    });
    if (response.status < 200 || response.status >= 300) return false;
    const answer: unknown = JSON.parse(await response.text());
    const result =
      typeof answer === 'object' && answer !== null
        ? (answer as Record<string, unknown>).result
        : undefined;
    return readChallenge(result) !== undefined;
  } catch {
    return false;
  }
}

/**
 * The first candidate, in candidate order, that answers as a GL.iNet router, or null. Every
 * probe starts at once; the answer comes as soon as every earlier candidate has failed.
 */
export async function findRouter(options: FindRouterOptions = {}): Promise<FoundRouter | null> {
  const [gateways, locals] = await Promise.all([
    listOf(options.gateways, () =>
      isNativeShell() ? invokeNative('default_gateways') : Promise.resolve([]),
    ),
    listOf(options.localAddresses, () => invokeNative('local_ipv4s')),
  ]);
  const candidates = routerCandidates(gateways, locals);
  if (candidates.length === 0) return null;
  const fetch = options.fetch ?? routedFetch;
  const probes = candidates.map((host) => answersAsGlinet(fetch, host));
  for (let i = 0; i < candidates.length; i += 1) {
    if (await probes[i]) {
      return { host: candidates[i] as string, vendor: 'glinet', label: ROUTER_META.glinet.label };
    }
  }
  return null;
}
