// What a run of the real program asks for. Each run folder under runs/ holds a run.ts whose
// default export is `defineRun({...})`; the runner reads it outside the namespace (shape, time
// limit, what to bundle) and again inside (stand-ins, keyring, the suite and its checks).
import { join } from 'node:path';
import type { Run } from './context.js';

/** A helper program the run starts before the program: a stand-in for a peer. */
export interface StandIn {
  /** Named in the failure when it does not start: "<run>: the stand-in <name> starts". */
  name: string;
  /** "lan" runs it on the lan side of a harness pair; "app" (default) beside the program. */
  side?: 'app' | 'lan';
  /** The command; run from testbed/, so `node --import tsx x.ts` finds its tools. */
  command: (run: Run) => string[];
  env?: (run: Run) => Record<string, string>;
  /** Ready once its output holds a line "ready" (default), or once a file exists. */
  ready?: 'line' | ((run: Run) => string);
  /** Seconds it may take to be ready (default 60). */
  readyWithin?: number;
  /** The case recorded once it is ready, or failed when it is not. */
  passes?: string;
  /** The case failed when it does not start (default "<run>: the stand-in <name> starts"). */
  fails?: string;
}

/**
 * The Shelly device stand-in on the lan side, its devices from the run's devices.json, its
 * control API at 10.213.0.7:8081.
 */
export function shellyStandIn(passes: string): StandIn {
  return {
    name: 'shelly',
    side: 'lan',
    passes,
    command: (run) => [
      'node',
      '--import',
      'tsx',
      'shelly/main.ts',
      '--fixture',
      run.here('devices.json'),
      '--control',
      '10.213.0.7:8081',
      '--log',
      run.work('shelly.log'),
      '--ready',
      run.work('shelly.ready'),
    ],
    ready: (run) => run.work('shelly.ready'),
  };
}

export interface CloudStandIns {
  /** crew: the dev set with a monitor of the dev boat (testbed/seed/crew.json). */
  seed?: 'dev' | 'crew';
  hub?: boolean;
  tls?: boolean;
}

export interface RunManifest {
  /** "single": a namespace of its own; "pair": the app side of a harness pair. */
  shape: 'single' | 'pair';
  /** single: interface addresses ("veth0=192.168.77.2/24"); pair: more lan-side addresses. */
  addresses?: string[];
  /** pair: more app-side addresses ("192.168.8.23/24"). */
  appAddresses?: string[];
  /** pair: the app side's default route through the veth to this lan-side address. */
  appDefaultVia?: string;
  /** Seconds the whole run may take before it is stopped and failed. */
  timeLimit: number;
  /** A run that takes minutes: started among the first, so that it does not end the set late. */
  long?: boolean;
  /** Set-up on the host before any run goes into its namespaces (once per runner). */
  beforeNamespaces?: () => void | Promise<void>;
  /** The refusal check of the harness first (a case "<run>: the run is on the harness app side"). */
  guard?: boolean;
  /** gnome-keyring on the run's private bus (a case "<run>: gnome-keyring claims its name ..."). */
  keyring?: boolean;
  /** Secrets stored in the keyring through the program's own command before the program starts. */
  secrets?: (run: Run) => { key: string; value: string; passes: string }[];
  /** The notification server stand-in, recording each Notify to work/notified.jsonl. */
  notifications?: boolean;
  /** The desktop's handler for http, https and mailto links records them to work/opened.txt. */
  links?: boolean;
  /**
   * The cloud stand-ins (Auth, Firestore, cloud API) on the run's loopback, seeded and with the
   * hub. `tls`: the cloud API also over HTTPS on 8788 for `cloud.test` (a leaf of a CA made for
   * the run, work/cloud-ca.pem), on the app side's address in a pair, where a router reports.
   */
  cloud?: CloudStandIns;
  standIns?: StandIn[];
  /** Page scripts to bundle, relative to the run folder (default suite.ts when it exists). */
  bundle?: string[];
  /**
   * What the run does once everything above is up. Left out, it runs suite.ts in the program
   * with `args` as its --e2e-args and `program` as the binary.
   */
  steps?: (run: Run) => Promise<void>;
  args?: (run: Run) => unknown;
  program?: 'app' | 'host';
  /** Checks after the program ended: logs of the stand-ins, files left behind. */
  after?: (run: Run) => Promise<void>;
}

export function defineRun(m: RunManifest): RunManifest {
  return m;
}

/** The manifest of the run in folder DIR. */
export async function load(dir: string): Promise<RunManifest> {
  const m = (await import(join(dir, 'run.ts'))) as { default: RunManifest };
  return m.default;
}
