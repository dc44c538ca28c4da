// "Health Check" of a device panel: one button scans the device and lists what it found, each
// finding with its severity and, where the program can repair it, a fix. A scan that finds the
// device at a new address writes that address to the record.
import { useCallback, useEffect, useRef, useState } from 'react';
import { isNativeBuild } from '../../bridge/buildTarget';
import { getActiveVehicleId, updateDevice, type DeviceRecord } from '../../core/VehicleManager';
import { resolveDevicePassword } from '../../core/vehicleSecretsClient';
import { onWindowEvent } from '../../core/windowEvents';
import {
  shellyLanCall,
  staleAddress,
  type FindingSeverity,
  type HealthFinding,
  type ShellyCall,
} from '../../shelly';
import { StatusLine } from '../../ui/StatusLine';
import { GatewayAddressField, valveGatewayOf } from '../../valve';
import { applyHealthFix, fixFailedText } from './healthFixes';
import { scanContext, scanDevice } from './scanDevice';

export const INTRO_TEXT = 'Checks connectivity, password, sensors, and cloud-alert wiring.';
export const SCAN_BUTTON_TEXT = '🩺 Scan for issues';
export const SCANNING_TEXT = 'Scanning…';
export const FIXING_TEXT = 'Fixing…';

export const SEVERITY_ICONS: Readonly<Record<FindingSeverity, string>> = {
  error: '⛔',
  warn: '⚠️',
  info: 'ℹ️',
  ok: '✅',
};

export function issuesText(findings: readonly HealthFinding[]): string {
  const n = findings.filter((f) => f.severity !== 'ok').length;
  if (n === 0) return 'No issues found.';
  return `${n} ${n === 1 ? 'issue' : 'issues'} found.`;
}

export interface HealthCheckPanelProps {
  device: DeviceRecord;
  /** Where the device is reached on the LAN; "" for nowhere. */
  host: string;
  /** The pause before a rescan after a fix. */
  sleep?: (ms: number) => Promise<void>;
}

const realSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : 'Unknown error';
}

async function devicePassword(): Promise<string | null> {
  const vid = getActiveVehicleId();
  if (!vid) return null;
  return resolveDevicePassword(vid).catch(() => null);
}

export function HealthCheckPanel({ device, host, sleep = realSleep }: HealthCheckPanelProps) {
  const [findings, setFindings] = useState<HealthFinding[] | null>(null);
  // What runs: "scan", a fix's index, or nothing.
  const [busy, setBusy] = useState<'scan' | number | null>(null);
  const [line, setLine] = useState<string | null>(null);
  const [note, setNote] = useState<string | null>(null);
  const running = useRef(false);
  const mounted = useRef(true);
  // The record and host a scan or fix started later works on.
  const latest = useRef({ device, host });
  useEffect(() => {
    latest.current = { device, host };
  }, [device, host]);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const runScan = useCallback(async () => {
    const { device: record, host: at } = latest.current;
    let status: unknown = null;
    try {
      const ctx = await scanContext();
      let rpc: ShellyCall | undefined;
      if (at !== '' && record.type !== 'linktap_valve') {
        const call = shellyLanCall(at, await devicePassword());
        rpc = async (method, params) => {
          const answer = await call(method, params);
          if (method === 'Shelly.GetStatus') status = answer;
          return answer;
        };
      }
      const found = await scanDevice(record, at, {
        rpc,
        ctx,
        // The valve's own gateway: the shared one, or the further one its records name.
        linktap: (({ address, id }) => ({ gatewayIp: address, gatewayId: id }))(
          valveGatewayOf(record.id),
        ),
      });
      const moved = staleAddress(record, status);
      if (moved !== null) updateDevice(record.id, { localIp: moved });
      if (mounted.current) setFindings(found);
    } catch (e) {
      if (mounted.current) {
        setFindings([{ severity: 'error', title: 'Scan failed', detail: messageOf(e) }]);
      }
    }
  }, []);

  const scan = useCallback(async () => {
    if (running.current) return;
    running.current = true;
    setBusy('scan');
    try {
      await runScan();
    } finally {
      running.current = false;
      if (mounted.current) setBusy(null);
    }
  }, [runScan]);

  // Another panel of this device changed where it is reached: check it again.
  useEffect(
    () => onWindowEvent('device_recheck', (id) => id === device.id && void scan()),
    [device.id, scan],
  );

  const fix = async (index: number, finding: HealthFinding) => {
    const { device: record, host: at } = latest.current;
    if (!finding.fix || running.current) return;
    // Every fix talks to the device at its host; without one there is nothing to do.
    if (at === '' && record.type !== 'linktap_valve') return;
    running.current = true;
    setBusy(index);
    setNote(null);
    try {
      const applied = await applyHealthFix(finding.fix.action, record, at, (text) => {
        if (mounted.current) setLine(text);
      });
      if (!mounted.current) return;
      setLine(applied.line);
      setNote(applied.note ?? null);
      setBusy('scan');
      await sleep(applied.pauseMs);
      if (mounted.current) await runScan();
    } catch (e) {
      if (mounted.current) setLine(fixFailedText(messageOf(e)));
    } finally {
      running.current = false;
      if (mounted.current) setBusy(null);
    }
  };

  const tone = line?.startsWith('✓ ') ? 'ok' : line?.startsWith('✗ ') ? 'error' : undefined;
  const gatewayField = device.type === 'linktap_valve' && isNativeBuild();

  return (
    <section className="health-check" aria-label="Health Check">
      <h4 className="health-check-title">Health Check</h4>
      <p className="hint">{findings === null ? INTRO_TEXT : issuesText(findings)}</p>
      <button
        type="button"
        className="btn-secondary"
        disabled={busy !== null}
        onClick={() => void scan()}
      >
        {busy === 'scan' ? SCANNING_TEXT : SCAN_BUTTON_TEXT}
      </button>
      {line !== null && <StatusLine tone={tone}>{line}</StatusLine>}
      {note !== null && <p className="hint">{note}</p>}
      {gatewayField && <GatewayAddressField deviceId={device.id} onRecheck={() => void scan()} />}
      {findings !== null && findings.length > 0 && (
        <ul className="health-findings">
          {findings.map((f, i) => (
            <li key={`${i}-${f.title}`} className={`health-finding health-${f.severity}`}>
              <span className="health-icon" aria-hidden="true">
                {SEVERITY_ICONS[f.severity]}
              </span>{' '}
              <strong className="health-title">{f.title}</strong> — {f.detail}
              {f.fix && f.severity !== 'ok' && (
                <button
                  type="button"
                  className="btn-secondary health-fix"
                  disabled={busy !== null}
                  onClick={() => void fix(i, f)}
                >
                  {busy === i ? FIXING_TEXT : `🔧 ${f.fix.label}`}
                </button>
              )}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
