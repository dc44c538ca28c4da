// A router's status panel on the Connectivity page: what it reports to the cloud and what a check
// on this network reads, where the reading came from, the agent's commands for a router that
// reports by itself, and what it all means.
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  AGENT_COMMANDS,
  agentCommandResultText,
  sendAgentCommand,
  type AgentCommandInfo,
} from '../agent';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import type { DeviceRecord } from '../core/VehicleManager';
import { StatusLine } from '../ui/StatusLine';
import { ADVISORY_ICONS, gpsHealthView, routerBadge, routerHealthIssues } from './routerAdvice';
import { checkRouter, type RouterCheck } from './routerCheck';
import { getRouterDriver } from './routerDrivers';
import { onRouterNetwork } from './routerNetwork';
import {
  routerCellularView,
  routerProvenance,
  routerWanView,
  signalClass,
  simAdvice,
  wanLabel,
  type RouterTelemetry,
} from './routerStatus';
import { useRouterTelemetry } from './useRouterTelemetry';

export const STALE_NOTE = ' — it has not reported recently; it may be offline or powered down.';
export const CONFIRM_TAIL = 'It runs as soon as the router can be reached.';
const NO_STATUS_LAN_TEXT =
  'No status yet — use Check now while you are on the vehicle’s network, or turn on cloud reporting so it reports by itself.';
const NO_STATUS_TEXT =
  'No status yet. Turn on cloud reporting in this router’s settings (desktop app) so it reports even when nobody is aboard.';

const PROVENANCE_TICK_MS = 30_000;

const PANEL_VERBS = ['report_now', 'reboot_modem', 'reboot', 'lockdown_on', 'lockdown_off'];
const PANEL_COMMANDS: readonly AgentCommandInfo[] = PANEL_VERBS.flatMap(
  (cmd) => AGENT_COMMANDS.find((c) => c.cmd === cmd) ?? [],
);

const textOf = (v: unknown): string => (typeof v === 'string' ? v.trim() : '');

function headerLine(device: DeviceRecord): string {
  const what =
    textOf(device.netModel) ||
    getRouterDriver(textOf(device.netVendor))?.meta.label ||
    textOf(device.netVendor);
  const firmware = textOf(device.netFirmware);
  return [what, firmware && `firmware ${firmware}`].filter((s) => s).join(' · ');
}

function factsLine(
  device: DeviceRecord,
  check: RouterCheck | null,
  rec: RouterTelemetry | null,
): string {
  const live = check?.live ?? null;
  const facts: string[] = [];
  const wan = live?.wan ?? (rec ? routerWanView(rec) : null);
  if (wan) facts.push(`Uplink: ${wanLabel(wan.wan)}${wan.up ? '' : ' (down)'}`);
  const rsrp = live?.modem?.rsrp ?? rec?.rsrp;
  if (typeof rsrp === 'number') facts.push(`Signal: ${signalClass(rsrp).label} (${rsrp} dBm)`);
  if (rec?.dataMb !== undefined) facts.push(`Data used: ${rec.dataMb} MB`);
  const usb = device.netGpsKind === 'nmea';
  if (usb) facts.push('GPS: USB receiver');
  else if (live?.gpsHealth) facts.push(`GPS: ${gpsHealthView(live.gpsHealth).title}`);
  if (!live?.gpsHealth && !usb && rec?.sats !== undefined) {
    facts.push(`GPS satellites: ${rec.sats}`);
  }
  if (rec?.agentVersion) facts.push(`Agent: v${rec.agentVersion}`);
  return facts.join(' · ');
}

function AgentCommands({ device }: { device: DeviceRecord }) {
  const [asking, setAsking] = useState<AgentCommandInfo | null>(null);
  const [running, setRunning] = useState<string | null>(null);
  const [result, setResult] = useState('');
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const send = async (command: AgentCommandInfo) => {
    setAsking(null);
    setRunning(command.cmd);
    setResult('');
    const outcome = await sendAgentCommand(device, command.cmd);
    if (!mounted.current) return;
    setRunning(null);
    setResult(agentCommandResultText(outcome, command.label));
  };

  return (
    <div className="router-commands">
      <div className="row">
        {PANEL_COMMANDS.map((c) => (
          <button
            key={c.cmd}
            type="button"
            disabled={running !== null}
            onClick={() => (c.consequence ? setAsking(c) : void send(c))}
          >
            {c.label}
          </button>
        ))}
      </div>
      {asking && (
        <div className="router-confirm" role="alertdialog">
          <p>{`${asking.consequence ?? 'Send this to the router?'} ${CONFIRM_TAIL}`}</p>
          <div className="row">
            <button type="button" onClick={() => void send(asking)}>
              Yes, send
            </button>
            <button type="button" onClick={() => setAsking(null)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {result && <StatusLine>{result}</StatusLine>}
    </div>
  );
}

export interface RouterStatusPanelProps {
  device: DeviceRecord;
  /** The clock for the provenance; the current time when absent. */
  now?: number;
}

export function RouterStatusPanel({ device, now }: RouterStatusPanelProps) {
  const rec = useRouterTelemetry(device.id);
  const [check, setCheck] = useState<RouterCheck | null>(null);
  const [checking, setChecking] = useState(false);
  const lan = canReachLocalNetwork();
  const enrolled = device.netAgentEnrolled === true;
  // The latest check wins; one that started before another or before unmounting is dropped.
  const seq = useRef(0);
  const deviceRef = useRef(device);
  const recRef = useRef(rec);
  useEffect(() => {
    deviceRef.current = device;
    recRef.current = rec;
  });
  // The provenance's age moves on by itself.
  const [clock, setClock] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setClock(Date.now()), PROVENANCE_TICK_MS);
    return () => clearInterval(timer);
  }, []);

  const run = useCallback(async (onOpening: boolean) => {
    const mine = ++seq.current;
    const target = deviceRef.current;
    // Opening the panel signs in only where this computer is on the router's own network; a
    // press of the button is the user asking for it.
    if (onOpening && !(await onRouterNetwork(target.netHost))) return;
    if (mine !== seq.current) return;
    setChecking(true);
    const outcome = await checkRouter(target, recRef.current).catch(() => null);
    if (mine !== seq.current) return;
    setChecking(false);
    setClock(Date.now());
    if (outcome) setCheck(outcome);
  }, []);

  useEffect(() => {
    if (lan && !enrolled) void run(true);
    return () => {
      seq.current += 1;
    };
  }, [device.id, enrolled, lan, run]);

  const badge = routerBadge(device);
  const liveModem = check?.live?.modem ?? null;
  const cellular = liveModem ?? (rec && rec.sim !== undefined ? routerCellularView(rec) : null);
  const advice = cellular ? simAdvice(cellular) : null;
  const noStatus = rec
    ? 'Waiting for the first reading…'
    : lan
      ? NO_STATUS_LAN_TEXT
      : NO_STATUS_TEXT;
  const provenance = routerProvenance(liveModem !== null, rec, now ?? clock);
  const facts = factsLine(device, check, rec);
  const advisories = check ? routerHealthIssues(device, check.result) : [];

  return (
    <section className="card router-panel" data-router={device.id}>
      <div className="row router-panel-head">
        <span aria-hidden="true">📶</span>
        <strong className="router-panel-name">{device.name || 'Router'}</strong>
        {badge && <span className="badge">{badge}</span>}
        <span className="hint router-panel-model">{headerLine(device)}</span>
        {enrolled && <span className="router-panel-reporting">☁️ reporting</span>}
        {lan && (
          <button type="button" disabled={checking} onClick={() => void run(false)}>
            {checking ? 'Checking…' : '🔄 Check now'}
          </button>
        )}
      </div>
      {advice ? (
        <div className="router-panel-sim">
          <div>{`${advice.icon} ${advice.title}`}</div>
          <div className="hint">{advice.detail}</div>
        </div>
      ) : (
        <p className="hint router-panel-sim">{noStatus}</p>
      )}
      {facts && <p className="router-panel-facts">{facts}</p>}
      {provenance.provenance && (
        <p className="hint router-panel-provenance">
          {provenance.provenance + (provenance.stale ? STALE_NOTE : '')}
        </p>
      )}
      {check?.error && <StatusLine tone="error">{check.error}</StatusLine>}
      {enrolled && <AgentCommands device={device} />}
      {advisories.length > 0 && (
        <ul className="router-advisories">
          {advisories.map((a) => (
            <li key={a.title} data-severity={a.severity}>
              {`${ADVISORY_ICONS[a.severity]} ${a.title} — ${a.detail}`}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
