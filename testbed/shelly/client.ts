// What suites and runs use to drive a Shelly stand-in's control API.
/* eslint-disable @typescript-eslint/no-explicit-any -- the stand-in's JSON answers, whose shape each caller knows */
import type { EmitOutcome, Fault, LogEntry } from './shelly.js';
import { controlCall } from '../lib/control.js';

export type { EmitOutcome, Fault, LogEntry };

const call = (base: string, method: string, path: string, body?: unknown) =>
  controlCall('shelly', base, method, path, body);

export class ShellyControl {
  constructor(readonly base: string) {}

  health(): Promise<{
    ok: boolean;
    devices: { id: string; address: string; port: number; listening: boolean }[];
  }> {
    return call(this.base, 'GET', 'health');
  }

  reset(): Promise<void> {
    return call(this.base, 'POST', 'reset');
  }

  async state(): Promise<Record<string, any>[]> {
    return (await call(this.base, 'GET', 'state')).devices;
  }

  /** One device's state, by id or address. */
  async stateOf(device: string): Promise<Record<string, any>> {
    const found = (await this.state()).find((d) => d.id === device || d.address === device);
    if (!found) throw new Error(`no device ${device}`);
    return found;
  }

  /** {device, password?, challenge?, nonce?, ver?, stable?, rssi?, rebootMs?, silent?, asleep?, status?} */
  setState(patch: Record<string, unknown> & { device: string }): Promise<Record<string, any>> {
    return call(this.base, 'POST', 'state', patch);
  }

  fault(f: Fault): Promise<void> {
    return call(this.base, 'POST', 'faults', f);
  }

  clearFaults(): Promise<void> {
    return call(this.base, 'DELETE', 'faults');
  }

  async emit(
    device: string,
    event: string,
    values: Record<string, unknown> = {},
  ): Promise<EmitOutcome[]> {
    return (await call(this.base, 'POST', 'emit', { device, event, values })).results;
  }

  wake(device: string, seconds: number): Promise<void> {
    return call(this.base, 'POST', 'wake', { device, seconds });
  }

  async check(device: string, what: { password: string } | { wifiPass: string }): Promise<boolean> {
    return (await call(this.base, 'POST', 'check', { device, ...what })).matches;
  }

  async requests(): Promise<LogEntry[]> {
    return (await call(this.base, 'GET', 'requests')).requests;
  }
}
