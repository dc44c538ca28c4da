// The valves behind the stand-ins: one model that the gateway stand-in and the hub stand-in
// share when they run in one process, so an open through one is seen by the other.
//
// A valve waters at `speed` (volume units per minute) from an open until its duration ends,
// its volume limit is reached, or it is closed. Time comes from the clock given to the model
// plus an offset that `advance` steps on, so tests can move it; the state is worked out from
// the clock whenever it is read.
//
// The hub reads the same valves as records of its LinkTap state (`hubRecords`): flags as the
// texts "1"/"0", litres and litres per minute, and a revision (`rev`) that every change raises.
// Listeners (`onChange`) hear each change, including a run that ends by its timer or its cap;
// while anyone listens, a timer notices those ends as they happen.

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
  /** What the valve reports beyond its run; the defaults of `DEFAULT_FLAGS` otherwise. */
  flags?: Partial<ValveFlags>;
}

export interface OpenRequest {
  /** Seconds; 0 or absent means until closed. */
  duration?: number;
  /** In the gateway's volume unit; 0 or absent means no limit. */
  volumeLimit?: number;
  /** The kind of run the hub was asked for ("normal", "washdown"); kept for control APIs. */
  mode?: string;
  /** A wash-down that is to go on into Normal Run; kept for control APIs. */
  resumeNormal?: boolean;
  /** Started outside the program (the valve's button, another app). */
  external?: boolean;
}

/** A hub's valve command, in litres. */
export interface HubOpenRequest {
  durationSecs: number;
  /** Litres; 0 or absent means no cap. */
  volumeCapL?: number;
  mode?: string;
  resumeNormal?: boolean;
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

/** What a valve reports besides its run. */
export interface ValveFlags {
  /** Linked to its gateway by radio. */
  rf: boolean;
  broken: boolean;
  leak: boolean;
  clog: boolean;
  /** Percent. */
  battery: number;
  signal: number;
  /** The valve measures volume; without it the hub reports no volume and no cap can hold. */
  meters: boolean;
  /** The hub lists the valve; false drops it from the hub's list (the gateway keeps it). */
  listed: boolean;
  /** The valve stops a run at its volume limit; off, only the program's own cut-off can. */
  enforceCap: boolean;
}

export const DEFAULT_FLAGS: Readonly<ValveFlags> = Object.freeze({
  rf: true,
  broken: false,
  leak: false,
  clog: false,
  battery: 95,
  signal: 85,
  meters: true,
  listed: true,
  enforceCap: true,
});

/** One valve as the hub's LinkTap state lists it. */
export interface HubValveRecord {
  devId: string;
  watering: string;
  rf: string;
  broken: string;
  leak: string;
  clog: string;
  signal: number;
  battery: number;
  remain_s: number;
  vol_l: number;
  flow_lpm: number;
  meters: string;
  cap_l: number;
}

export type HubRecordField = keyof HubValveRecord;

export const HUB_RECORD_FIELDS: readonly HubRecordField[] = [
  'devId',
  'watering',
  'rf',
  'broken',
  'leak',
  'clog',
  'signal',
  'battery',
  'remain_s',
  'vol_l',
  'flow_lpm',
  'meters',
  'cap_l',
];

/** How a valve's hub record goes out: the variants that hubs are known to send. */
export interface HubRecordEncoding {
  /** Numbers as JSON numbers (the default) or as numeric texts. */
  numbers?: 'number' | 'text';
  /** Fields left out. */
  missing?: HubRecordField[];
  /** Fields sent as "". */
  empty?: HubRecordField[];
}

/** Changes `configure` accepts. */
export interface ValvePatch extends Partial<ValveFlags> {
  /** Flow while open, in the gateway's volume unit per minute; from the next run on. */
  speed?: number;
  encoding?: HubRecordEncoding;
}

interface Run {
  startedAt: number;
  duration: number;
  volumeLimit: number;
  /** The valve's flow when the run began; a later change of flow applies to the next run. */
  speed: number;
  mode?: string;
  resumeNormal?: boolean;
  external?: boolean;
  /** Set when the run ended, by a close or by a limit. */
  endedAt?: number;
}

interface Valve {
  id: string;
  gatewayId: string;
  name: string;
  speed: number;
  flags: ValveFlags;
  encoding: HubRecordEncoding;
  init: ValveInit;
  run?: Run;
}

export type Clock = () => number;

export type ChangeListener = (rev: number) => void;

const LITRES_PER_GALLON = 3.78541;

export class ValveModel {
  private gateways = new Map<string, Required<GatewayInit>>();
  private valves = new Map<string, Valve>();
  private offsetMs = 0;
  private revision = 1;
  private listeners = new Set<ChangeListener>();
  // Runs whose end has been counted as a change.
  private settled = new WeakSet<Run>();
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private readonly clock: Clock = Date.now) {}

  /** The model's time: the clock plus every `advance`. */
  now(): number {
    return this.clock() + this.offsetMs;
  }

  /** Steps the model's time on; a run that ends in the step counts as a change. */
  advance(ms: number): void {
    this.offsetMs += Math.max(0, ms);
    const running = [...this.valves.values()].some(
      (v) => v.run && this.endOf(v, v.run) === undefined,
    );
    if (!this.settle() && running) this.changed();
  }

  /** The revision: raised by every change. */
  rev(): number {
    this.settle();
    return this.revision;
  }

  /** Hears every change; while anyone listens, run ends are noticed as they happen. */
  onChange(listener: ChangeListener): () => void {
    this.listeners.add(listener);
    this.arm();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) this.disarm();
    };
  }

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
      flags: { ...DEFAULT_FLAGS, ...init.flags },
      encoding: {},
      init,
    });
    this.changed();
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
    const run: Run = {
      startedAt: this.now(),
      duration: Math.max(0, request.duration ?? 0),
      volumeLimit: Math.max(0, request.volumeLimit ?? 0),
      speed: valve.speed,
    };
    if (request.mode !== undefined) run.mode = request.mode;
    if (request.resumeNormal) run.resumeNormal = true;
    if (request.external) run.external = true;
    valve.run = run;
    this.changed();
    return true;
  }

  /** A hub's open: the cap in litres, converted to the gateway's unit. */
  openFromHub(valveId: string, request: HubOpenRequest): boolean {
    const valve = this.valves.get(valveId);
    if (!valve) return false;
    const capL = Math.max(0, request.volumeCapL ?? 0);
    return this.open(valveId, {
      duration: request.durationSecs,
      volumeLimit: capL / this.litresPerUnit(valve),
      mode: request.mode,
      resumeNormal: request.resumeNormal === true,
    });
  }

  /** A run started outside the program: no cap, only a timer (0: until closed). */
  openExternal(valveId: string, durationSecs = 0): boolean {
    return this.open(valveId, { duration: durationSecs, external: true });
  }

  /** Ends the run; false for an unknown valve. Closing a closed valve is fine. */
  close(valveId: string): boolean {
    const valve = this.valves.get(valveId);
    if (!valve) return false;
    const run = valve.run;
    if (run && this.endOf(valve, run) === undefined) {
      run.endedAt = this.now();
      this.settled.add(run);
      this.changed();
    }
    return true;
  }

  /** Changes what a valve reports, its flow or its hub encoding; false for an unknown valve. */
  configure(valveId: string, patch: ValvePatch): boolean {
    const valve = this.valves.get(valveId);
    if (!valve) return false;
    this.settle();
    const { speed, encoding, ...flags } = patch;
    if (speed !== undefined) valve.speed = Math.max(0, speed);
    if (encoding !== undefined) valve.encoding = { ...encoding };
    for (const [k, v] of Object.entries(flags)) {
      if (v !== undefined) (valve.flags as unknown as Record<string, unknown>)[k] = v;
    }
    this.changed();
    return true;
  }

  status(valveId: string): ValveStatus | undefined {
    const valve = this.valves.get(valveId);
    if (!valve) return undefined;
    const run = valve.run;
    if (!run) return { watering: false, volume: 0, remainDuration: 0, speed: 0 };
    const now = this.now();
    const end = this.endOf(valve, run);
    const until = end ?? now;
    const volume = this.volumeOf(run, until);
    if (end !== undefined)
      return { watering: false, volume: round(volume), remainDuration: 0, speed: 0 };
    const remain = run.duration > 0 ? Math.max(0, run.duration - (now - run.startedAt) / 1000) : 0;
    return {
      watering: true,
      volume: round(volume),
      remainDuration: Math.ceil(remain),
      speed: run.speed,
    };
  }

  /** The valve as the hub lists it, before any encoding variant; undefined for an unknown one. */
  hubRecord(valveId: string): HubValveRecord | undefined {
    const valve = this.valves.get(valveId);
    const s = this.status(valveId);
    if (!valve || !s) return undefined;
    const perUnit = this.litresPerUnit(valve);
    const f = valve.flags;
    const flag = (b: boolean) => (b ? '1' : '0');
    const capL =
      valve.run && this.endOf(valve, valve.run) === undefined ? valve.run.volumeLimit * perUnit : 0;
    return {
      devId: valve.id,
      watering: flag(s.watering),
      rf: flag(f.rf),
      broken: flag(f.broken),
      leak: flag(f.leak),
      clog: flag(f.clog),
      signal: f.signal,
      battery: f.battery,
      remain_s: s.remainDuration,
      vol_l: f.meters ? round(s.volume * perUnit) : 0,
      flow_lpm: round(s.speed * perUnit),
      meters: flag(f.meters),
      cap_l: round(capL),
    };
  }

  /** The ids of the valves the hub lists, in the order added. */
  listedIds(): string[] {
    return [...this.valves.values()].filter((v) => v.flags.listed).map((v) => v.id);
  }

  /** The listed valves' hub records, in the order added, each in its encoding. */
  hubRecords(): Record<string, unknown>[] {
    const out: Record<string, unknown>[] = [];
    for (const v of this.valves.values()) {
      const record = v.flags.listed ? this.hubRecord(v.id) : undefined;
      if (record) out.push(encodeRecord(record, v.encoding));
    }
    return out;
  }

  /** Every valve and its status, for control APIs. */
  snapshot(): { id: string; gatewayId: string; name: string; status: ValveStatus }[] {
    return [...this.valves.values()].flatMap((v) => {
      const status = this.status(v.id);
      return status ? [{ id: v.id, gatewayId: v.gatewayId, name: v.name, status }] : [];
    });
  }

  /** Every valve with its flags, its run and its hub record, for the hub's control API. */
  hubSnapshot(): Record<string, unknown>[] {
    return [...this.valves.values()].map((v) => {
      const run = v.run;
      const live = run !== undefined && this.endOf(v, run) === undefined;
      return {
        id: v.id,
        gatewayId: v.gatewayId,
        name: v.name,
        speed: v.speed,
        flags: { ...v.flags },
        encoding: v.encoding,
        run: run
          ? {
              live,
              durationSecs: run.duration,
              capL: round(run.volumeLimit * this.litresPerUnit(v)),
              mode: run.mode ?? null,
              resumeNormal: run.resumeNormal === true,
              external: run.external === true,
            }
          : null,
        record: this.hubRecord(v.id),
      };
    });
  }

  /** Closes every valve and forgets every run. */
  resetRuns(): void {
    for (const v of this.valves.values()) delete v.run;
    this.changed();
  }

  /** Every valve back as it was added: no run, its first flags, flow and encoding; time unstepped. */
  resetAll(): void {
    for (const v of this.valves.values()) {
      delete v.run;
      v.speed = v.init.speed ?? 6;
      v.flags = { ...DEFAULT_FLAGS, ...v.init.flags };
      v.encoding = {};
    }
    this.offsetMs = 0;
    this.changed();
  }

  private litresPerUnit(valve: Valve): number {
    return this.gateways.get(valve.gatewayId)?.volUnit.toLowerCase() === 'gal'
      ? LITRES_PER_GALLON
      : 1;
  }

  private volumeOf(run: Run, until: number): number {
    return (run.speed * Math.max(0, until - run.startedAt)) / 60000;
  }

  private changed(): void {
    this.revision += 1;
    for (const l of [...this.listeners]) l(this.revision);
    this.arm();
  }

  // Counts runs that have ended since last looked at; true when one did.
  private settle(): boolean {
    let ended = false;
    for (const v of this.valves.values()) {
      const run = v.run;
      if (!run || this.settled.has(run)) continue;
      if (this.endOf(v, run) !== undefined) {
        this.settled.add(run);
        ended = true;
      }
    }
    if (ended) this.changed();
    return ended;
  }

  private disarm(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }

  // One timer for the next run end, while anyone listens.
  private arm(): void {
    this.disarm();
    if (this.listeners.size === 0) return;
    const now = this.now();
    let next = Infinity;
    for (const v of this.valves.values()) {
      if (!v.run || this.settled.has(v.run)) continue;
      const end = this.plannedEnd(v, v.run);
      if (end !== undefined) next = Math.min(next, end);
    }
    if (next === Infinity) return;
    this.timer = setTimeout(
      () => {
        this.timer = undefined;
        if (!this.settle()) this.arm();
      },
      Math.max(0, next - now) + 5,
    );
    this.timer.unref?.();
  }

  // When the run is due to end by its timer or its limit; undefined when only a close ends it.
  private plannedEnd(valve: Valve, run: Run): number | undefined {
    const ends: number[] = [];
    if (run.endedAt !== undefined) ends.push(run.endedAt);
    if (run.duration > 0) ends.push(run.startedAt + run.duration * 1000);
    // A valve that does not meter cannot hold a cap, nor one whose cap enforcement is off.
    if (run.volumeLimit > 0 && run.speed > 0 && valve.flags.enforceCap && valve.flags.meters) {
      ends.push(run.startedAt + (run.volumeLimit / run.speed) * 60000);
    }
    return ends.length ? Math.min(...ends) : undefined;
  }

  // When the run ended or will have ended by now: a close, the duration, or the volume limit,
  // whichever came first; undefined while it still runs.
  private endOf(valve: Valve, run: Run): number | undefined {
    const first = this.plannedEnd(valve, run);
    return first !== undefined && first <= this.now() ? first : undefined;
  }
}

function round(v: number): number {
  return Math.round(v * 100) / 100;
}

function encodeRecord(
  record: HubValveRecord,
  encoding: HubRecordEncoding,
): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  const missing = new Set(encoding.missing ?? []);
  const empty = new Set(encoding.empty ?? []);
  for (const field of HUB_RECORD_FIELDS) {
    if (missing.has(field)) continue;
    if (empty.has(field)) {
      out[field] = '';
      continue;
    }
    const v = record[field];
    out[field] = typeof v === 'number' && encoding.numbers === 'text' ? String(v) : v;
  }
  return out;
}
