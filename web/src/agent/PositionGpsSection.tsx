// The router console's "Position (GPS)" section: whether the router is the vehicle's position
// source, its USB GPS drivers (desktop only, over SSH), and which serial device the agent reads.
// Choices stay pending until "Apply", which writes the router first and the record after.
import { useRef, useState } from 'react';
import { isNativeShell } from '../bridge/linktapHttp';
import { getRouterCredentials } from '../core/vehicleSecretsClient';
import type { DeviceRecord } from '../core/VehicleManager';
import { patchDevice } from '../devices';
import {
  captureRouterBackup,
  gpsHealthView,
  PASSWORD_NEEDED_TEXT,
  RouterSection,
  usbReceiverView,
  type PositionCardProps,
} from '../router';
import { StatusLine } from '../ui/StatusLine';
import { ROLE_REFUSED_TEXT } from './roleGate';
import { chooseGpsDevice, installUsbGps, listSerialPorts } from './usbGps';

export const SOURCE_TEXT =
  "The router reports its own position — from its cellular modem's GNSS, or from a USB GPS receiver plugged into it. It uses whichever is present; there is nothing to choose.";
export const NO_GPS_READ_TEXT = 'This router can’t report its GPS state.';
export const UNREACHED_TEXT = 'Could not reach the router.';
export const NONE_FOUND_TEXT =
  'No serial devices found — plug the receiver in, or install the drivers if it stays invisible.';
export const EMPTY_LIST_TEXT =
  "No serial devices found. Plug the receiver into the router's USB port, then press the button again.";
const APPLY_FAILED_TEXT = 'Could not apply the receiver choice.';
const RECEIVER_APPLIED_TEXT = 'Receiver applied.';

interface Choice {
  on: boolean;
  /** The pinned device; empty for automatic choice. */
  receiver: string;
}

interface Status {
  text: string;
  tone?: 'ok' | 'error';
}

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** The device the agent is pinned to, if any. */
function pinnedOf(device: DeviceRecord): string {
  return device.netGpsKind === 'nmea' ? text(device.netGpsDevice) : '';
}

function choiceOf(device: DeviceRecord): Choice {
  return { on: device.netProvidesGps === true, receiver: pinnedOf(device) };
}

export function positionSummary(device: DeviceRecord): string {
  if (device.netGpsKind === 'nmea') {
    const pinned = pinnedOf(device);
    return pinned ? `USB GPS (${pinned})` : 'USB GPS';
  }
  return device.netProvidesGps === true ? "Router's own GPS" : 'Off';
}

export function foundText(n: number): string {
  if (n === 0) return NONE_FOUND_TEXT;
  return n === 1 ? 'Found 1 serial device.' : `Found ${n} serial devices.`;
}

export function PositionGpsSection(props: PositionCardProps) {
  // A new router is a new section: its pending choice starts from its own record.
  return <PositionGps key={props.device.id} {...props} />;
}

function PositionGps({
  device,
  setDevices,
  driver,
  run,
  busy: consoleBusy,
  gates,
  openPrompt,
}: PositionCardProps) {
  const desktop = isNativeShell();
  const [pending, setPending] = useState<Choice>(() => choiceOf(device));
  const [applied, setApplied] = useState(false);
  const [ports, setPorts] = useState<string[] | null>(null);
  const [work, setWork] = useState<'install' | 'scan' | 'apply' | 'test' | null>(null);
  const [status, setStatus] = useState<Status | null>(null);
  const [testLine, setTestLine] = useState<string | null>(null);
  const running = useRef(false);

  const record = choiceOf(device);
  const unapplied = pending.on !== record.on || pending.receiver !== record.receiver;
  const busy = consoleBusy || work !== null;
  const host = text(device.netHost);

  const exclusive = async (kind: NonNullable<typeof work>, task: () => Promise<void>) => {
    if (running.current) return;
    running.current = true;
    setWork(kind);
    try {
      await task();
    } finally {
      running.current = false;
      setWork(null);
    }
  };

  // The stored admin password, or the console's prompt and null.
  const password = async (): Promise<string | null> => {
    const creds = await getRouterCredentials(device.id);
    if (typeof creds.password === 'string' && creds.password !== '') return creds.password;
    openPrompt();
    setStatus({ text: PASSWORD_NEEDED_TEXT, tone: 'error' });
    return null;
  };

  const scan = async (quiet: boolean) => {
    const pw = await password();
    if (pw === null) return;
    const listed = await listSerialPorts(host, pw);
    if (!listed.ok) {
      if (!quiet) setStatus({ text: listed.error, tone: 'error' });
      return;
    }
    setPorts(listed.ports);
    if (!quiet) setStatus({ text: foundText(listed.ports.length), tone: 'ok' });
  };

  const firstOpen = () => {
    // The section has loaded the router's setting: it belongs in the router's backup.
    captureRouterBackup(device, { gps: { provides: record.on } });
    if (!desktop) return;
    void exclusive('scan', async () => {
      // Quiet: no credentials yet is no reason to prompt on opening.
      const creds = await getRouterCredentials(device.id);
      if (typeof creds.password !== 'string' || creds.password === '') return;
      const listed = await listSerialPorts(host, creds.password);
      if (listed.ok) setPorts(listed.ports);
    });
  };

  const install = (force: boolean) =>
    exclusive('install', async () => {
      const pw = await password();
      if (pw === null) return;
      setStatus({
        text: force
          ? 'Reinstalling the USB serial drivers on the router…'
          : 'Installing the USB serial drivers on the router…',
      });
      const outcome = await installUsbGps(host, pw, force);
      setStatus({ text: outcome.text, tone: outcome.ok ? 'ok' : 'error' });
      if (outcome.driversReady)
        patchDevice(setDevices, device.id, { netUsbGpsInstalledAt: Date.now() });
      const listed = await listSerialPorts(host, pw);
      if (listed.ok) setPorts(listed.ports);
    });

  const apply = () =>
    exclusive('apply', async () => {
      if (pending.receiver !== record.receiver) {
        const pw = await password();
        if (pw === null) return;
        const chosen = await chooseGpsDevice(host, pw, pending.receiver || null);
        if (!chosen.ok) {
          setStatus({ text: chosen.error || APPLY_FAILED_TEXT, tone: 'error' });
          return;
        }
        setStatus({ text: chosen.message || RECEIVER_APPLIED_TEXT, tone: 'ok' });
      }
      const pinned = pending.receiver !== '';
      patchDevice(setDevices, device.id, {
        netProvidesGps: pending.on,
        netGpsKind: pinned ? 'nmea' : undefined,
        netGpsDevice: pinned ? pending.receiver : undefined,
        netGpsStreamPort: undefined,
      });
      captureRouterBackup(device, { gps: { provides: pending.on } });
      setApplied(true);
    });

  const test = () =>
    exclusive('test', async () => {
      setTestLine(null);
      if (record.receiver) {
        const view = usbReceiverView();
        setTestLine(`${view.title} — ${view.detail}`);
        return;
      }
      if (!driver.readGpsHealth) {
        setTestLine(NO_GPS_READ_TEXT);
        return;
      }
      const read = driver.readGpsHealth;
      const health = await run((s) => read(s)).catch(() => undefined);
      if (!health) {
        setTestLine(UNREACHED_TEXT);
        return;
      }
      const view = gpsHealthView(health);
      setTestLine(`${view.title} — ${view.detail}`);
    });

  const options = [...(ports ?? [])];
  for (const p of [record.receiver, pending.receiver])
    if (p && !options.includes(p)) options.push(p);
  const installedAt = device.netUsbGpsInstalledAt;
  const installed = typeof installedAt === 'number' && installedAt > 0;

  return (
    <RouterSection
      icon="📍"
      title="Position (GPS)"
      summary={positionSummary(device)}
      onFirstOpen={firstOpen}
    >
      <label className="row">
        <input
          type="checkbox"
          checked={pending.on}
          disabled={busy}
          onChange={(e) => {
            setApplied(false);
            setPending((c) => ({ ...c, on: e.target.checked }));
          }}
        />
        Use this router as the vehicle's position source
      </label>
      {pending.on && (
        <div className="stack">
          <p className="hint">{SOURCE_TEXT}</p>
          <div className="row">
            <button type="button" disabled={busy} onClick={() => void test()}>
              {work === 'test' ? 'Testing…' : 'Test position'}
            </button>
          </div>
          {testLine && <p data-testid="gps-test-line">{testLine}</p>}
        </div>
      )}
      {desktop ? (
        <div className="stack">
          {installed ? (
            <div className="row">
              <span>✓ USB GPS drivers installed</span>
              <button
                type="button"
                disabled={busy || !gates.settings}
                onClick={() => void install(true)}
              >
                Reinstall drivers
              </button>
            </div>
          ) : (
            <div className="row">
              <button
                type="button"
                disabled={busy || !gates.settings}
                onClick={() => void install(false)}
              >
                🛰 Install USB GPS Drivers
              </button>
              <span className="hint">
                Installs the router's USB serial drivers and looks for a plugged-in receiver.
              </span>
            </div>
          )}
          <div className="row">
            <label>
              GPS receiver:{' '}
              <select
                value={pending.receiver}
                disabled={busy}
                onChange={(e) => {
                  setApplied(false);
                  setPending((c) => ({ ...c, receiver: e.target.value }));
                }}
              >
                <option value="">Automatic (modem first, then USB)</option>
                {options.map((p) => (
                  <option key={p} value={p}>
                    {p}
                  </option>
                ))}
              </select>
            </label>
            <button
              type="button"
              disabled={busy}
              onClick={() => void exclusive('scan', () => scan(false))}
            >
              🔍 Scan
            </button>
          </div>
          {ports !== null && ports.length === 0 && <p className="hint">{EMPTY_LIST_TEXT}</p>}
        </div>
      ) : (
        <p className="hint">
          A USB receiver needs the router's USB serial drivers — installing them from here needs the
          desktop app. Manually: run <code>zorv-setup-usb-gps</code> on the router.
        </p>
      )}
      <div className="row">
        <button
          type="button"
          disabled={busy || !unapplied || !gates.settings}
          onClick={() => void apply()}
        >
          {work === 'apply' ? 'Applying…' : 'Apply'}
        </button>
        {unapplied && <span className="hint">Unapplied changes</span>}
        {!unapplied && applied && (
          <StatusLine inline tone="ok">
            ✓ Applied
          </StatusLine>
        )}
      </div>
      {!gates.settings && <p className="hint">{ROLE_REFUSED_TEXT}</p>}
      {status && <StatusLine tone={status.tone}>{status.text}</StatusLine>}
    </RouterSection>
  );
}
