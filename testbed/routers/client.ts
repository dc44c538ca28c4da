// What suites and runs use to drive the router stand-ins' control API.
/* eslint-disable @typescript-eslint/no-explicit-any -- the stand-in's JSON answers, whose shape each caller knows */
import { controlCall } from '../lib/control.js';
import type { Fault, LogEntry } from './frame.js';

export type { Fault, LogEntry };

const call = (base: string, method: string, path: string, body?: unknown) =>
  controlCall('routers', base, method, path, body);

export class RoutersControl {
  constructor(readonly base: string) {}

  health(): Promise<{ ok: boolean; routers: any[]; ca: { trusted: string; untrusted: string } }> {
    return call(this.base, 'GET', 'health');
  }

  reset(): Promise<void> {
    return call(this.base, 'POST', 'reset');
  }

  async state(router?: string): Promise<Record<string, any>> {
    const all = (await call(this.base, 'GET', 'state')).routers as Record<string, any>[];
    const found = router === undefined ? all[0] : all.find((r) => r.name === router);
    if (!found) throw new Error(`no router ${String(router)}`);
    return found;
  }

  /** Replaces top-level state fields of a router (the first when `router` is absent). */
  setState(patch: Record<string, unknown> & { router?: string }): Promise<Record<string, any>> {
    return call(this.base, 'POST', 'state', patch);
  }

  fault(f: Fault): Promise<void> {
    return call(this.base, 'POST', 'faults', f);
  }

  clearFaults(): Promise<void> {
    return call(this.base, 'DELETE', 'faults');
  }

  async requests(): Promise<LogEntry[]> {
    return (await call(this.base, 'GET', 'requests')).requests;
  }
}
