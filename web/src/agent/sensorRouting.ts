// Points the vehicle's Shelly sensors at the router's relay, or back at the cloud. Each sensor is
// reached on this network at its LAN address or mDNS name; a sensor that is asleep or away keeps
// its current hooks and is named, so it can be routed later.
import { nativeErrorText } from '../bridge/nativeErrors';
import { resolveWorkerBase } from '../bridge/workerBase';
import { resolveDevicePassword } from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { getWebhookSecret } from '../core/webhookSecret';
import { deviceDisplayName } from '../devices';
import {
  installCloudWebhooks,
  installRelayWebhooks,
  shellyLanCall,
  type ShellyCall,
} from '../shelly';
import { resolveHubPort } from './agentClient';
import { safeRouterAddress } from './manualInstall';

export type RouteDirection = 'router' | 'cloud';

export const NO_SENSORS_TEXT =
  'No reachable sensors on this network yet — open the app aboard, let them poll once, then try again.';
export const ROUTING_FAILED_TEXT = 'Sensor routing failed.';
export const NO_ROUTER_ADDRESS_TEXT = 'This router has no saved address.';
export const NO_SECRET_TEXT =
  "Could not get this vehicle's webhook secret — sign in and try again.";
export const ROUTING_TEXT = 'Routing sensors…';
const UNREACHABLE = 'unreachable';
const AT_ONCE = 4;

export interface RouteSensorsInput {
  vid: string;
  router: DeviceRecord;
  devices: readonly DeviceRecord[];
  /** Told "<done> of <n> sensors…" as sensors finish. */
  onProgress?: (text: string) => void;
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** A sensor's LAN hosts in the order tried: its address, then its mDNS name. */
function hostsOf(d: DeviceRecord): string[] {
  return [...new Set([text(d.localIp), text(d.mdnsHost)].filter((h) => h !== ''))];
}

/** The enabled Shelly sensors with a Shelly id and somewhere to reach them. */
export function routableSensors(devices: readonly DeviceRecord[]): DeviceRecord[] {
  return devices.filter(
    (d) =>
      d.type === 'shelly_sensor' &&
      d.enabled !== false &&
      text(d.shellyDeviceId) !== '' &&
      hostsOf(d).length > 0,
  );
}

// `reached`: a host answered but the hooks were not rewritten (the error is shown with the name).
type Outcome = { done: true } | { done: false; reached: boolean; error: string };

// The provisioning swallows each call's failure; this keeps the first failed hook call so a
// sensor whose hooks were not rewritten is not counted as routed.
function recording(call: ShellyCall): { call: ShellyCall; error: () => string | null } {
  let error: string | null = null;
  return {
    call: async (method, params) => {
      try {
        return await call(method, params);
      } catch (e) {
        if (method !== 'Shelly.GetStatus' && error === null) {
          error = nativeErrorText(e) || 'the sensor refused the change';
        }
        throw e;
      }
    },
    error: () => error,
  };
}

interface Plan {
  direction: RouteDirection;
  vid: string;
  relayUrl: string;
  cloudBase: string;
  password: string | null;
  secret: string;
}

async function routeOne(sensor: DeviceRecord, plan: Plan): Promise<Outcome> {
  const shellyId = text(sensor.shellyDeviceId);
  let last = UNREACHABLE;
  for (const host of hostsOf(sensor)) {
    const lan = shellyLanCall(host, plan.password);
    try {
      await lan('Webhook.ListSupported');
    } catch (e) {
      last = nativeErrorText(e) || UNREACHABLE;
      continue;
    }
    const rec = recording(lan);
    try {
      if (plan.direction === 'router') {
        await installRelayWebhooks(
          rec.call,
          { relayUrl: plan.relayUrl, cloudBase: plan.cloudBase },
          plan.vid,
          shellyId,
        );
      } else {
        await installCloudWebhooks(
          rec.call,
          plan.cloudBase,
          plan.vid,
          shellyId,
          plan.relayUrl,
          plan.secret,
        );
      }
    } catch (e) {
      return { done: false, reached: true, error: nativeErrorText(e) || ROUTING_FAILED_TEXT };
    }
    const error = rec.error();
    return error === null ? { done: true } : { done: false, reached: true, error };
  }
  return { done: false, reached: false, error: last };
}

/** Runs `work` over `items`, `limit` at a time, keeping the results in order. */
async function inBatches<T, R>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<R>,
): Promise<R[]> {
  const out = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      const i = next++;
      out[i] = await work(items[i] as T);
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
  return out;
}

function plural(n: number): string {
  return `${n} sensor${n === 1 ? '' : 's'}`;
}

/** The summary text once every sensor was tried (or the first step's text when none qualify). */
export async function routeSensors(
  direction: RouteDirection,
  input: RouteSensorsInput,
): Promise<string> {
  try {
    const sensors = routableSensors(input.devices);
    if (sensors.length === 0) return NO_SENSORS_TEXT;
    const address = safeRouterAddress(input.router.netHost);
    if (address === null) return NO_ROUTER_ADDRESS_TEXT;
    const port = await resolveHubPort(address);
    const relayUrl = `http://${address}:${port}/cgi-bin/report`;
    const cloudBase = resolveWorkerBase();
    const password = await resolveDevicePassword(input.vid);
    let secret = '';
    if (direction === 'cloud') {
      secret = await getWebhookSecret();
      // A cloud hook without the secret is refused by the cloud: the sensor would go silent.
      if (!secret) return NO_SECRET_TEXT;
    }
    const plan: Plan = { direction, vid: input.vid, relayUrl, cloudBase, password, secret };
    let finished = 0;
    input.onProgress?.(`0 of ${plural(sensors.length)}…`);
    const outcomes = await inBatches(sensors, AT_ONCE, async (sensor) => {
      const outcome = await routeOne(sensor, plan);
      finished += 1;
      input.onProgress?.(`${finished} of ${plural(sensors.length)}…`);
      return outcome;
    });
    const failed = sensors.flatMap((s, i) => {
      const o = outcomes[i] as Outcome;
      if (o.done) return [];
      const name = deviceDisplayName(s);
      return [o.reached ? `${name}: ${o.error}` : name];
    });
    const done = sensors.length - failed.length;
    if (failed.length === 0) {
      return direction === 'router'
        ? `${plural(done)} routed through the router.`
        : `${plural(done)} sent back to the cloud.`;
    }
    return `${done} routed; ${failed.length} could not be reached (${failed.join(', ')}). Wake them and try again.`;
  } catch (e) {
    return nativeErrorText(e) || ROUTING_FAILED_TEXT;
  }
}
