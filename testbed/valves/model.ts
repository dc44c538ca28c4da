// The valves behind the stand-ins: one model that the gateway stand-in and the hub stand-in
// share when they run in one process, so an open through one is seen by the other.
//
// A valve waters at `speed` (volume units per minute) from an open until its duration ends,
// its volume limit is reached, or it is closed. Time comes from the clock given to the model,
// so tests can move it on; the state is worked out from the clock whenever it is read.

export interface GatewayInit {
  id: string;
  /** The gateway's volume unit ("L" or "gal"). */
  volUnit?: string;
}

export interface ValveInit {
  id: string;
  gatewayId: string;
  name?: string;
  /** Flow while open, in the gateway's volume unit per minute. */
  speed?: number;
}

export interface OpenRequest {
  /** Seconds; 0 or absent means until closed. */
  duration?: number;
  /** In the gateway's volume unit; 0 or absent means no limit. */
  volumeLimit?: number;
}

export interface ValveStatus {
  watering: boolean;
  /** Volume of the current (or last) run. */
  volume: number;
  /** Seconds left of the current run; 0 when closed or open without a duration. */
  remainDuration: number;
  /** Current flow; 0 when closed. */
  speed: number;
}

interface Run {
  startedAt: number;
  duration: number;
  volumeLimit: number;
  /** Set when the run ended, by a close or by a limit. */
  endedAt?: number;
}

interface Valve {
  id: string;
  gatewayId: string;
  name: string;
  speed: number;
  run?: Run;
}

export type Clock = () => number;

export class ValveModel {
  private gateways = new Map<string, Required<GatewayInit>>();
  private valves = new Map<string, Valve>();

  constructor(private readonly clock: Clock = Date.now) {}

  addGateway(init: GatewayInit): void {
    this.gateways.set(init.id, { id: init.id, volUnit: init.volUnit ?? 'L' });
  }

  addValve(init: ValveInit): void {
    if (!this.gateways.has(init.gatewayId)) this.addGateway({ id: init.gatewayId });
    this.valves.set(init.id, {
      id: init.id,
      gatewayId: init.gatewayId,
      name: init.name ?? '',
      speed: init.speed ?? 6,
    });
  }

  gateway(id: string): Required<GatewayInit> | undefined {
    return this.gateways.get(id);
  }

  gatewayIds(): string[] {
    return [...this.gateways.keys()];
  }

  /** The valves paired to a gateway, in the order they were added. */
  valvesOf(gatewayId: string): { id: string; name: string }[] {
    return [...this.valves.values()]
      .filter((v) => v.gatewayId === gatewayId)
      .map((v) => ({ id: v.id, name: v.name }));
  }

  has(valveId: string): boolean {
    return this.valves.has(valveId);
  }

  /** Starts a run; false for an unknown valve. A valve already open starts afresh. */
  open(valveId: string, request: OpenRequest = {}): boolean {
    const valve = this.valves.get(valveId);
    if (!valve) return false;
    valve.run = {
      startedAt: this.clock(),
      duration: Math.max(0, request.duration ?? 0),
      volumeLimit: Math.max(0, request.volumeLimit ?? 0),
    };
    return true;
  }

  /** Ends the run; false for an unknown valve. Closing a closed valve is fine. */
  close(valveId: string): boolean {
    const valve = this.valves.get(valveId);
    if (!valve) return false;
    const run = valve.run;
    if (run && this.endOf(valve, run) === undefined) run.endedAt = this.clock();
    return true;
  }

  status(valveId: string): ValveStatus | undefined {
    const valve = this.valves.get(valveId);
    if (!valve) return undefined;
    const run = valve.run;
    if (!run) return { watering: false, volume: 0, remainDuration: 0, speed: 0 };
    const now = this.clock();
    const end = this.endOf(valve, run);
    const until = end ?? now;
    const volume = (valve.speed * Math.max(0, until - run.startedAt)) / 60000;
    if (end !== undefined) return { watering: false, volume: round(volume), remainDuration: 0, speed: 0 };
    const remain = run.duration > 0 ? Math.max(0, run.duration - (now - run.startedAt) / 1000) : 0;
    return { watering: true, volume: round(volume), remainDuration: Math.ceil(remain), speed: valve.speed };
  }

  /** Every valve and its status, for control APIs. */
  snapshot(): { id: string; gatewayId: string; name: string; status: ValveStatus }[] {
    return [...this.valves.values()].map((v) => ({
      id: v.id,
      gatewayId: v.gatewayId,
      name: v.name,
      status: this.status(v.id)!,
    }));
  }

  /** Closes every valve and forgets every run. */
  resetRuns(): void {
    for (const v of this.valves.values()) delete v.run;
  }

  // When the run ended or will have ended by now: a close, the duration, or the volume limit,
  // whichever came first; undefined while it still runs.
  private endOf(valve: Valve, run: Run): number | undefined {
    const ends: number[] = [];
    if (run.endedAt !== undefined) ends.push(run.endedAt);
    if (run.duration > 0) ends.push(run.startedAt + run.duration * 1000);
    if (run.volumeLimit > 0 && valve.speed > 0) ends.push(run.startedAt + (run.volumeLimit / valve.speed) * 60000);
    const first = ends.length ? Math.min(...ends) : undefined;
    return first !== undefined && first <= this.clock() ? first : undefined;
  }
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}
