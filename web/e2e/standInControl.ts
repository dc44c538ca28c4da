// A stand-in's control API (`/__testbed/…`) from an in-page suite, over the program's own LAN
// road: the page's policy allows no plain-http source of its own.
import { routedFetch, type RoutedFetchInit } from '../src/bridge/nativeFetch';
import { equal } from './harness';

export type StandInControl = <T>(method: string, path: string, body?: unknown) => Promise<T>;

/**
 * Calls on the control API at `base` ("http://10.213.0.7:8081"). Anything but 200 fails with
 * the status alone: control answers may hold report URLs, and with them secrets.
 */
export function standInControl(base: string): StandInControl {
  return async <T>(method: string, path: string, body?: unknown): Promise<T> => {
    const init: RoutedFetchInit = { method, timeoutMs: 20_000 };
    if (body !== undefined) {
      init.headers = { 'Content-Type': 'application/json' };
      init.body = JSON.stringify(body);
    }
    const res = await routedFetch(`${base}/__testbed/${path}`, init);
    equal(res.status, 200, `control ${method} ${path}`);
    return res.json<T>();
  };
}
