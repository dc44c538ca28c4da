// The router's "Security" section: reads what the router's firewall enforces when first opened,
// holds the policy being edited, and applies it through the agent's door or over SSH. The
// policy, manual entries and exceptions last only while the section is mounted.
import { useCallback, useMemo, useRef, useState } from 'react';
import { hasPermission } from '../../core/configSync';
import { useMyRole } from '../../core/useMyRole';
import {
  getRouterCredentials,
  isAuthFailure,
  saveRouterCredentials,
} from '../../core/vehicleSecretsClient';
import type { DeviceRecord } from '../../core/VehicleManager';
import { isNativeShell } from '../../bridge/linktapHttp';
import { nativeErrorText } from '../../bridge/nativeErrors';
import { StatusLine } from '../../ui/StatusLine';
import { annotateClients, type LanClient } from '../lanModel';
import { getRouterDriver, type RouterDriver } from '../routerDrivers';
import { localAddressOn } from '../routerNetwork';
import type { RouterDevice } from '../routerTypes';
import { useRouterTelemetry } from '../useRouterTelemetry';
import { LockdownEditor } from './LockdownEditor';
import { applyLockdownState, readLockdownState } from './lockdownRoads';
import { readLockdownIntent, saveLockdownIntent } from './lockdownIntent';
import {
  APPLY_FAILED_TEXT,
  applyResultMessage,
  approvedDeviceList,
  EXCEPTION_LABEL,
  INITIAL_POLICY,
  lockdownDrift,
  lockdownExtraWarnings,
  lockdownMatches,
  lockdownMode,
  lockdownRequest,
  MANUAL_LABEL,
  READ_FAILED_TEXT,
  securitySummary,
  unseenDevices,
  type ApprovedEntry,
  type DeviceScope,
  type LockdownPolicy,
  type LockdownState,
} from './lockdownModel';
import { canonicalMac } from './macAddress';
import {
  PASSWORD_NEEDED_TEXT,
  PASSWORD_REFUSED_TEXT,
  PASSWORD_SAVED_TEXT,
  RouterPasswordPrompt,
} from '../RouterPasswordPrompt';

export const UNREACHABLE_TEXT = 'The router could not be reached.';

// The router's LAN is one bridge: its firewall cannot tell wired from Wi-Fi devices.
const SUPPORTED_SCOPES: readonly DeviceScope[] = ['off', 'both'];

export interface RouterSecuritySectionProps {
  /** The router's `network_device` record. */
  router: DeviceRecord;
  /** The vehicle's device records. */
  devices: readonly DeviceRecord[];
  /** Opens the panel's own password prompt; without it the section shows one of its own. */
  onNeedPassword?: () => void;
}

interface Message {
  text: string;
  ok: boolean;
}

function routerDevice(router: DeviceRecord): RouterDevice {
  const text = (v: unknown) => (typeof v === 'string' ? v : undefined);
  const port = router.netPort;
  return {
    id: router.id,
    netVendor: text(router.netVendor),
    netHost: text(router.netHost),
    netPort: typeof port === 'number' || typeof port === 'string' ? port : null,
  };
}

function passwordOf(creds: { password?: unknown }): string {
  return typeof creds.password === 'string' ? creds.password : '';
}

function withManual(entries: ApprovedEntry[], manual: readonly ApprovedEntry[]): ApprovedEntry[] {
  const seen = new Set(entries.map((e) => e.mac));
  return [...entries, ...manual.filter((e) => !seen.has(e.mac))];
}

export function RouterSecuritySection({
  router,
  devices,
  onNeedPassword,
}: RouterSecuritySectionProps) {
  const driver: RouterDriver | undefined = getRouterDriver(
    typeof router.netVendor === 'string' ? router.netVendor : undefined,
  );
  const canChange = hasPermission(useMyRole(), 'change_settings');
  const released = useRouterTelemetry(router.id)?.lockdownReleased === true;
  const canEnforce = isNativeShell();

  const [open, setOpen] = useState(false);
  const opened = useRef(false);
  const [applied, setApplied] = useState<LockdownState | null>(null);
  const [policy, setPolicy] = useState<LockdownPolicy>(INITIAL_POLICY);
  const [manual, setManual] = useState<ApprovedEntry[]>([]);
  const [exceptions, setExceptions] = useState<ApprovedEntry[]>([]);
  const [selfMac, setSelfMac] = useState<string | null>(null);
  const [routerMode, setRouterMode] = useState<string | null>(null);
  const [clients, setClients] = useState<LanClient[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState<Message | null>(null);
  const [prompting, setPrompting] = useState(false);
  const [typed, setTyped] = useState('');

  const load = useCallback(async () => {
    // Only the desktop shell reaches the router's network and its firewall.
    if (!isNativeShell() || !driver) return;
    setBusy(true);
    try {
      const creds = await getRouterCredentials(router.id);
      const password = passwordOf(creds);
      if (password === '') return;
      let list: LanClient[] = [];
      try {
        const session = await driver.login(routerDevice(router), creds as { password: string });
        if (driver.readClients) {
          list = annotateClients(await driver.readClients(session), devices);
          setClients(list);
        }
        if (driver.readNetMode) {
          let mode = '';
          try {
            mode = await driver.readNetMode(session);
          } catch {
            mode = '';
          }
          setRouterMode(mode);
        }
      } catch (e) {
        setMessage({ text: nativeErrorText(e) || UNREACHABLE_TEXT, ok: false });
        if (isAuthFailure(nativeErrorText(e))) {
          if (onNeedPassword) onNeedPassword();
          else setPrompting(true);
        }
      }
      try {
        const state = await readLockdownStateOf(router, password);
        setApplied(state);
        const intent = readLockdownIntent(router.id);
        const planned = approvedDeviceList(list, null, 'both').map((e) => e.mac);
        if (intent && lockdownMatches(state, lockdownRequest(lockdownMode(intent), planned, []))) {
          setPolicy(intent);
        } else {
          setPolicy({ deviceAcl: state.catchAll ? 'both' : 'off', egressFilter: false });
        }
      } catch (e) {
        setMessage({ text: nativeErrorText(e) || READ_FAILED_TEXT, ok: false });
      }
      try {
        const ip = await localAddressOn(router.netHost);
        const me = ip === null ? undefined : list.find((c) => c.ip?.trim() === ip);
        const mac = canonicalMac(me?.mac);
        if (mac !== null) setSelfMac(mac);
      } catch {
        // This computer's own entry is a convenience; without it the list lacks only "This device".
      }
    } finally {
      setBusy(false);
    }
  }, [driver, router, devices, onNeedPassword]);

  const toggle = () => {
    setOpen((o) => !o);
    if (!opened.current) {
      opened.current = true;
      void load();
    }
  };

  const approvedMacs = useMemo(
    () => [
      ...approvedDeviceList(clients ?? [], selfMac, 'both').map((e) => e.mac),
      ...manual.map((e) => e.mac),
    ],
    [clients, selfMac, manual],
  );
  const mode = lockdownMode(policy);
  const request = lockdownRequest(
    mode,
    approvedMacs,
    exceptions.map((e) => e.mac),
  );
  const drift = lockdownDrift(applied, request, mode);
  const planned = withManual(approvedDeviceList(clients ?? [], selfMac, policy.deviceAcl), manual);

  const apply = async () => {
    if (busy) return;
    setBusy(true);
    setMessage(null);
    try {
      const password = passwordOf(await getRouterCredentials(router.id));
      if (password === '') {
        setMessage({ text: PASSWORD_NEEDED_TEXT, ok: false });
        if (onNeedPassword) onNeedPassword();
        else setPrompting(true);
        return;
      }
      try {
        const state = await applyLockdownStateOf(router, password, request);
        setApplied(state);
        saveLockdownIntent(router.id, policy);
        setMessage(applyResultMessage(state, request));
      } catch (e) {
        setMessage({ text: nativeErrorText(e) || APPLY_FAILED_TEXT, ok: false });
      }
    } finally {
      setBusy(false);
    }
  };

  const verifyPassword = async () => {
    if (!driver || busy) return;
    setBusy(true);
    try {
      const creds = { username: 'root', password: typed };
      await driver.login(routerDevice(router), creds);
      await saveRouterCredentials(router.id, creds);
      setTyped('');
      setPrompting(false);
      setMessage({ text: PASSWORD_SAVED_TEXT, ok: true });
    } catch (e) {
      const text = nativeErrorText(e);
      setMessage({ text: text || PASSWORD_REFUSED_TEXT, ok: false });
      setPrompting(isAuthFailure(text) || text === '');
    } finally {
      setBusy(false);
    }
  };

  const addTo =
    (set: typeof setManual, label: string) =>
    (mac: string): void =>
      set((list) =>
        list.some((e) => e.mac === mac) ? list : [...list, { mac, label, source: 'manual' }],
      );

  const summary = securitySummary(applied);

  return (
    <div className="glass-card" role="group" aria-label="Security">
      <button type="button" className="section-header" aria-expanded={open} onClick={toggle}>
        {'🛡️ Security'}
        {!open && summary !== '' && <span className="status-chip">{summary}</span>}
        {open ? ' ▾' : ' ▸'}
      </button>
      {open && (
        <div className="stack">
          <LockdownEditor
            policy={policy}
            supportedScopes={SUPPORTED_SCOPES}
            planned={planned}
            unseen={clients ? unseenDevices(clients, devices) : []}
            exceptions={exceptions}
            routerMode={routerMode}
            busy={busy}
            canEnforce={canEnforce}
            canChange={canChange}
            drift={drift}
            released={released}
            extraWarnings={lockdownExtraWarnings(devices, policy)}
            onScope={(deviceAcl) => setPolicy((p) => ({ ...p, deviceAcl }))}
            onTrafficFilter={(egressFilter) => setPolicy((p) => ({ ...p, egressFilter }))}
            onAddAddress={addTo(setManual, MANUAL_LABEL)}
            onAddException={addTo(setExceptions, EXCEPTION_LABEL)}
            onApply={() => void apply()}
          />
          {prompting && (
            <RouterPasswordPrompt
              typed={typed}
              onTyped={setTyped}
              busy={busy}
              onVerify={() => void verifyPassword()}
            />
          )}
          {message && <StatusLine tone={message.ok ? 'ok' : 'error'}>{message.text}</StatusLine>}
        </div>
      )}
    </div>
  );
}

function agentRouter(router: DeviceRecord) {
  return { id: router.id, netHost: router.netHost, netAgentEnrolled: router.netAgentEnrolled };
}

function readLockdownStateOf(router: DeviceRecord, password: string) {
  return readLockdownState(agentRouter(router), password);
}

function applyLockdownStateOf(
  router: DeviceRecord,
  password: string,
  request: ReturnType<typeof lockdownRequest>,
) {
  return applyLockdownState(agentRouter(router), password, request);
}
