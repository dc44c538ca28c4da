// The router's USB GPS receiver through the native SSH commands: the set-up script (drivers and
// an NMEA proof), the listing of the router's serial devices, and pinning the agent to one of
// them. The set-up's outcome is read from its words; the commands fail only on the way there.
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';

export interface UsbGpsOutcome {
  ok: boolean;
  /** The package lists could be updated, so the drivers are in place. */
  driversReady: boolean;
  text: string;
}

export type SerialPortsResult =
  { ok: true; ports: string[]; atPort: string } | { ok: false; ports: []; error: string };

export type GpsChoiceResult = { ok: true; message: string } | { ok: false; error: string };

const NO_HOST = 'This router has no saved address.';
const NO_PASSWORD = "The router's admin password is needed.";
const INSTALL_NEEDS_DESKTOP = 'Installing USB GPS drivers needs the desktop app.';
const INSTALL_FAILED = 'The USB GPS setup failed.';
const LIST_REFUSED = 'Listing serial devices needs the desktop app and the router password.';
const LIST_FAILED = 'Could not list the router’s serial devices.';
const CHOOSE_NEEDS_DESKTOP = 'Choosing the GPS device needs the desktop app.';
const CHOOSE_FAILED = 'The GPS setting could not be applied.';
export const DEFAULT_AT_PORT = '/dev/ttyUSB2';

const SERIAL_PATH = /^\/dev\/tty[A-Za-z0-9]+$/;

function thrownText(e: unknown, fallback: string): string {
  const text = e === undefined || e === null ? '' : nativeErrorText(e).trim();
  return text === '' ? fallback : text;
}

function withPort(args: Record<string, unknown>, port?: number): Record<string, unknown> {
  if (port !== undefined) args.port = port;
  return args;
}

/** Reads the set-up script's output as one outcome. */
export function parseUsbGpsLog(output: string): UsbGpsOutcome {
  const lines = String(output ?? '')
    .split(/\r?\n|\r/)
    .map((l) => l.replace(/^\s*(\[usb-gps\])?\s*/, '').trimEnd())
    // The keep-alive lines of a slow package step say nothing about the outcome.
    .filter((l) => l !== '' && l !== 'ZORV_WORKING');
  const driversReady = !lines.some((l) => /opkg update failed/i.test(l));
  const nmea = lines.find((l) => l.includes('receiving NMEA'));
  if (nmea !== undefined) {
    return {
      ok: true,
      driversReady,
      text: `Receiver working — ${nmea.replace(/^OK\s*[—-]\s*/, '')}`,
    };
  }
  const error = lines.find((l) => l.startsWith('ERROR:'));
  if (error !== undefined) {
    return { ok: false, driversReady, text: error.slice('ERROR:'.length).trim() };
  }
  const warning = lines.findIndex((l) => l.startsWith('WARNING:'));
  if (warning >= 0) {
    const text = lines
      .slice(warning)
      .join(' ')
      .replace(/^WARNING:\s*/, '⚠️ ');
    return { ok: true, driversReady, text };
  }
  return { ok: true, driversReady, text: lines[lines.length - 1] ?? 'Done.' };
}

/** Runs the set-up script on the router (`force`: reinstall the drivers). */
export async function installUsbGps(
  host: string,
  password: string,
  force: boolean,
  port?: number,
): Promise<UsbGpsOutcome> {
  const refused = (text: string) => ({ ok: false, driversReady: false, text });
  if (!isNativeShell()) return refused(INSTALL_NEEDS_DESKTOP);
  if (!host) return refused(NO_HOST);
  if (!password) return refused(NO_PASSWORD);
  try {
    const out = await invokeNative<string>(
      'setup_usb_gps',
      withPort({ host, password, force }, port),
    );
    return parseUsbGpsLog(String(out ?? ''));
  } catch (e) {
    return refused(thrownText(e, INSTALL_FAILED));
  }
}

/** The listing's serial devices without the modem's AT port, and that port. */
export function parseSerialPorts(output: string): { ports: string[]; atPort: string } {
  let atPort = DEFAULT_AT_PORT;
  const ports: string[] = [];
  for (const raw of String(output ?? '').split(/\r?\n/)) {
    const line = raw.trim();
    if (line.startsWith('ZORV_AT_PORT=')) {
      const value = line
        .slice('ZORV_AT_PORT='.length)
        .trim()
        .replace(/^["']/, '')
        .replace(/["']$/, '');
      if (value.startsWith('/dev/')) atPort = value;
    } else if (SERIAL_PATH.test(line) && !ports.includes(line)) {
      ports.push(line);
    }
  }
  return { ports: ports.filter((p) => p !== atPort), atPort };
}

/** Lists the router's serial devices. */
export async function listSerialPorts(
  host: string,
  password: string,
  port?: number,
): Promise<SerialPortsResult> {
  if (!isNativeShell() || !host || !password) return { ok: false, ports: [], error: LIST_REFUSED };
  try {
    const out = await invokeNative<string>(
      'list_router_serial_ports',
      withPort({ host, password }, port),
    );
    return { ok: true, ...parseSerialPorts(String(out ?? '')) };
  } catch (e) {
    return { ok: false, ports: [], error: thrownText(e, LIST_FAILED) };
  }
}

/** Pins the agent to `device`, or returns it to automatic choice with null. */
export async function chooseGpsDevice(
  host: string,
  password: string,
  device: string | null,
  port?: number,
): Promise<GpsChoiceResult> {
  if (!isNativeShell()) return { ok: false, error: CHOOSE_NEEDS_DESKTOP };
  if (!host) return { ok: false, error: NO_HOST };
  if (!password) return { ok: false, error: NO_PASSWORD };
  try {
    const message = await invokeNative<string>(
      'set_agent_gps_device',
      withPort({ host, password, device }, port),
    );
    return { ok: true, message: String(message ?? '') };
  } catch (e) {
    return { ok: false, error: thrownText(e, CHOOSE_FAILED) };
  }
}
