// Reading valve gateways on the LAN: what one address answers to cmd 16, every gateway that
// native discovery finds, and the valves they offer for adding. Every failure reads as "no
// gateway" (null or nothing), never as an error.
import { extractJsonFromMaybeHtml, invokeNative, unifiedFetch } from '../bridge/linktapHttp';

/** One gateway as read from one of its addresses. */
export interface GatewayRecord {
  /** The address asked. */
  host: string;
  /** The trimmed `gw_id`. */
  gatewayId: string;
  /** The paired valves' ids as text, empty ones left out. */
  deviceIds: string[];
  /** The valves' names as text, at the same positions as `deviceIds`. */
  deviceNames: string[];
}

/** A valve that can be added. */
export interface ValveChoice {
  id: string;
  /** The trimmed LinkTap name, else the id. */
  name: string;
  gatewayId: string;
  host: string;
}

type Reply = Record<string, unknown>;

async function ask(host: string, command: Reply): Promise<Reply> {
  const res = await unifiedFetch(`http://${host}/api.shtml`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(command),
  });
  const parsed: unknown = JSON.parse(extractJsonFromMaybeHtml(await res.text()));
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) {
    throw new Error('not a gateway reply');
  }
  return parsed as Reply;
}

function entryText(value: unknown): string {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' || typeof value === 'boolean') return String(value);
  return '';
}

/** The gateway record of one address, or null when nothing there answers as a gateway. */
export async function readGatewayInfo(host: string): Promise<GatewayRecord | null> {
  try {
    const first = await ask(host, { cmd: 16 });
    const rawId = first.gw_id;
    if (typeof rawId !== 'string' || rawId.trim() === '') return null;
    // Some gateways list their valves only when asked by their own id.
    const list = Array.isArray(first.end_dev) ? first : await ask(host, { cmd: 16, gw_id: rawId });
    const ids = Array.isArray(list.end_dev) ? list.end_dev : [];
    const names = Array.isArray(list.dev_name) ? list.dev_name : [];
    const record: GatewayRecord = { host, gatewayId: rawId.trim(), deviceIds: [], deviceNames: [] };
    ids.forEach((entry, i) => {
      const id = entryText(entry);
      if (id === '') return;
      // A dropped id takes its name with it, so names stay beside their valves.
      record.deviceIds.push(id);
      record.deviceNames.push(entryText(names[i]));
    });
    return record;
  } catch {
    return null;
  }
}

/** Every gateway that discovery finds, once each (one gateway may answer on two addresses). */
export async function findGateways(): Promise<GatewayRecord[]> {
  let addresses: string[];
  try {
    const found = await invokeNative<unknown>('discover_gateway');
    addresses = Array.isArray(found) ? found.filter((a): a is string => typeof a === 'string') : [];
  } catch {
    return [];
  }
  const records = await Promise.all(addresses.map((a) => readGatewayInfo(a)));
  const seen = new Set<string>();
  const out: GatewayRecord[] = [];
  for (const record of records) {
    if (!record || seen.has(record.gatewayId)) continue;
    seen.add(record.gatewayId);
    out.push(record);
  }
  return out;
}

/** The valves of `records`, in order, each id once. */
export function listGatewayValves(records: GatewayRecord[]): ValveChoice[] {
  const out: ValveChoice[] = [];
  const seen = new Set<string>();
  for (const record of records) {
    record.deviceIds.forEach((id, i) => {
      if (seen.has(id)) return;
      seen.add(id);
      const name = (record.deviceNames[i] ?? '').trim();
      out.push({ id, name: name || id, gatewayId: record.gatewayId, host: record.host });
    });
  }
  return out;
}
