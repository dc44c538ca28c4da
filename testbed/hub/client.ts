// What suites use to drive a hub stand-in's control API, and the cloud stand-in's hub controls.
/* eslint-disable @typescript-eslint/no-explicit-any -- the stand-ins' JSON answers, whose shape each caller knows */
import type { Fault, LoggedRequest, NetworkState, Script } from './hub.js';
import { cloud } from '../lib/client.js';
import { controlCall } from '../lib/control.js';

export type { Fault, LoggedRequest, Script };
export { secretMark } from './hub.js';

const call = (base: string, method: string, path: string, body?: unknown) =>
  controlCall('hub', base, method, path, body);

export class HubControl {
  constructor(readonly base: string) {}

  reset(): Promise<void> {
    return call(this.base, 'POST', 'reset');
  }

  state(): Promise<Record<string, any>> {
    return call(this.base, 'GET', 'state');
  }

  setState(patch: Record<string, unknown>): Promise<Record<string, any>> {
    return call(this.base, 'POST', 'state', patch);
  }

  /** {add: {label: key}}, {replace: {...}}, {remove: [label]}, {clear: true}; gives the labels. */
  async keys(change: {
    add?: Record<string, string>;
    replace?: Record<string, string>;
    remove?: string[];
    clear?: boolean;
  }): Promise<string[]> {
    return (await call(this.base, 'POST', 'keys', change)).keys;
  }

  script(s: Script): Promise<void> {
    return call(this.base, 'POST', 'scripts', s);
  }

  fault(f: Fault): Promise<void> {
    return call(this.base, 'POST', 'faults', f);
  }

  network(lan: NetworkState): Promise<void> {
    return call(this.base, 'POST', 'network', { lan });
  }

  async requests(): Promise<LoggedRequest[]> {
    return (await call(this.base, 'GET', 'requests')).requests;
  }

  valves(): Promise<{ rev: number; valves: any[] }> {
    return call(this.base, 'GET', 'valves');
  }

  valve(
    devId: string,
    action: string,
    fields: Record<string, unknown> = {},
  ): Promise<{ rev: number; valves: any[] }> {
    return call(this.base, 'POST', 'valves', { devId, action, ...fields });
  }

  step(stepMs: number): Promise<{ now: number; rev: number }> {
    return call(this.base, 'POST', 'clock', { stepMs });
  }
}

async function cloudControl(method: string, path: string, body?: unknown): Promise<any> {
  const r = await cloud(`/__testbed/${path}`, { method, body });
  if (r.status !== 200)
    throw new Error(`cloud control ${method} ${path}: HTTP ${r.status} ${r.text}`);
  return r.body;
}

/** Names `control` (a hub stand-in's control API) as the hub of `vid` at the cloud stand-in. */
export function registerHub(vid: string, control: string): Promise<void> {
  return cloudControl('POST', 'hub/register', { vid, control });
}

export function unregisterHub(vid: string): Promise<void> {
  return cloudControl('POST', 'hub/unregister', { vid });
}

/** Holds back the hand-over of new keys to hubs, and sets the relay's own time-out. */
export function cloudHubSettings(s: {
  holdSync?: boolean;
  relayTimeoutMs?: number;
}): Promise<{ holdSync: boolean; relayTimeoutMs: number }> {
  return cloudControl('POST', 'hub/settings', s);
}

/** Gives member `uid` a new key for `vid` (handed to the hub unless sync is held). */
export function rotateHubKey(vid: string, uid: string): Promise<void> {
  return cloudControl('POST', 'hub/rotate', { vid, uid });
}

export function cloudHubState(): Promise<{
  hubs: Record<string, string>;
  holdSync: boolean;
  relayTimeoutMs: number;
  keys: { vid: string; uid: string }[];
}> {
  return cloudControl('GET', 'hub');
}
