// "Add Shelly Device": a device from its box (through its own Wi-Fi hotspot) or from the vehicle's
// network becomes a device record that reports alerts. The Bluetooth LE path needs a plug-in the
// desktop does not have, so it is never offered here.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { readMyRole } from '../core/configSync/roles';
import { getActiveVehicleId } from '../core/VehicleManager';
import { fetchVehicleWifi, saveVehicleWifi } from '../core/vehicleSecretsClient';
import type { AddDeviceWizardProps } from '../devices';
import {
  addShellyRecord,
  armOverAccessPoint,
  configureOnLan,
  connectedText,
  readApDeviceInfo,
  scanApNetworks,
  unknownIdentity,
  type ShellyIdentity,
} from './AddShellyWizardFlows';
import type { WifiNetwork } from './shellyDevice';
import { SHELLY_ROLES, type ShellyRole } from './shellyRoles';
import { WizardActions, WizardCard } from '../ui/Wizard';

type Step = 'selection' | 'ap_connect' | 'credentials' | 'ip_entry' | 'confirm_type' | 'completion';
type SetupPath = 'wifi' | 'manual_ip';

export const NOT_CONNECTED_TEXT =
  'Not connected yet — join the “shelly…” Wi-Fi network above, then check again.';
export const NO_NETWORKS_TEXT = 'No networks reported. Enter the SSID manually below.';
export const SCAN_FAILED_TEXT =
  "Couldn't reach the Shelly. Make sure you're connected to its Wi-Fi AP, then retry — or type the SSID manually.";

/** The sensor-type choices, in their order, with the role each stands for. */
export const ROLE_OPTIONS: readonly (readonly [ShellyRole, string])[] = [
  [SHELLY_ROLES.shorePower, 'High Power Sensor (120v/240v)'],
  [SHELLY_ROLES.battery, 'Low Power Sensor (10-26v)'],
  [SHELLY_ROLES.flood, 'Flood Sensor'],
  [SHELLY_ROLES.environment, 'Environmental (Temp / Humidity)'],
  [SHELLY_ROLES.switch, 'Switch / Relay (fan, lights, fridge)'],
];

export function namePlaceholder(role: ShellyRole): string {
  switch (role) {
    case SHELLY_ROLES.flood:
      return 'e.g. Bilge Flood Sensor';
    case SHELLY_ROLES.battery:
      return 'e.g. House Battery';
    case SHELLY_ROLES.environment:
      return 'e.g. Cabin Climate';
    case SHELLY_ROLES.switch:
      return 'e.g. Cabin Fan';
    default:
      return 'e.g. Shore Power';
  }
}

function StepLines({ lines }: { lines: readonly string[] }) {
  if (lines.length === 0) return null;
  return (
    <div style={{ margin: '10px 0' }}>
      {lines.map((line) => (
        <div key={line} role="status">
          {line}
        </div>
      ))}
    </div>
  );
}

/** False once the component has gone, so a late answer changes nothing. */
function useLive() {
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return live;
}

export function AddShellyWizard({ onClose }: AddDeviceWizardProps) {
  const [step, setStep] = useState<Step>('selection');
  const [path, setPath] = useState<SetupPath>('wifi');
  const [apConnected, setApConnected] = useState(false);
  const [identity, setIdentity] = useState<ShellyIdentity>(unknownIdentity);
  const [localIp, setLocalIp] = useState<string | null>(null);

  let body: ReactNode;
  switch (step) {
    case 'selection':
      body = (
        <Selection
          onChoose={(chosen) => {
            setPath(chosen);
            setStep(chosen === 'wifi' ? 'ap_connect' : 'ip_entry');
          }}
          onClose={onClose}
        />
      );
      break;
    case 'ap_connect':
      body = (
        <ApConnect
          onContinue={(connected) => {
            setApConnected(connected);
            setStep('credentials');
          }}
          onBack={() => setStep('selection')}
        />
      );
      break;
    case 'credentials':
      body = (
        <Credentials
          apConnected={apConnected}
          onArmed={(learnt) => {
            setIdentity(learnt);
            setLocalIp(null);
            setStep('confirm_type');
          }}
          onBack={() => setStep('ap_connect')}
        />
      );
      break;
    case 'ip_entry':
      body = (
        <IpEntry
          onConfigured={(learnt, ip) => {
            setIdentity(learnt);
            setLocalIp(ip);
            setStep('confirm_type');
          }}
          onBack={() => setStep('selection')}
        />
      );
      break;
    case 'confirm_type':
      body = (
        <ConfirmType
          identity={identity}
          onAdd={(role, name) => {
            addShellyRecord(identity, role, name, path === 'manual_ip' ? localIp : null);
            setStep('completion');
          }}
        />
      );
      break;
    case 'completion':
      body = <Completion accessPoint={path === 'wifi'} onDone={onClose} />;
      break;
  }

  return <WizardCard title="Add Shelly Device">{body}</WizardCard>;
}

function Selection(props: { onChoose: (path: SetupPath) => void; onClose: () => void }) {
  const choice = (path: SetupPath, title: ReactNode, note: string) => (
    <button
      type="button"
      className="tile-btn"
      onClick={() => props.onChoose(path)}
      style={{ display: 'grid', gap: 4, textAlign: 'left', padding: 14 }}
    >
      <strong>{title}</strong>
      <span className="hint">{note}</span>
    </button>
  );
  return (
    <>
      <p>How would you like to set up your device?</p>
      <div style={{ display: 'grid', gap: 10 }}>
        {choice(
          'wifi',
          <>
            📡 Set up via Wi-Fi AP <span>(Recommended)</span>
          </>,
          'For a brand-new device — join its Wi-Fi hotspot to configure it.',
        )}
        {choice(
          'manual_ip',
          '⚙️ Existing Device (Manual IP)',
          'For devices already connected to your Wi-Fi.',
        )}
      </div>
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onClose}>
          Cancel
        </button>
      </WizardActions>
    </>
  );
}

function ApConnect(props: { onContinue: (connected: boolean) => void; onBack: () => void }) {
  const live = useLive();
  const [check, setCheck] = useState<
    { state: 'idle' | 'checking' } | { state: 'up' | 'down'; text: string }
  >({ state: 'idle' });
  const run = async () => {
    setCheck({ state: 'checking' });
    try {
      const info = await readApDeviceInfo();
      if (live.current) setCheck({ state: 'up', text: connectedText(info) });
    } catch {
      if (live.current) setCheck({ state: 'down', text: NOT_CONNECTED_TEXT });
    }
  };
  return (
    <>
      <h4 style={{ margin: '0 0 8px' }}>Step 1 — join the device&apos;s Wi-Fi hotspot</h4>
      <ol style={{ marginTop: 0 }}>
        <li>Power on the Shelly.</li>
        <li>Open this computer&apos;s Wi-Fi menu.</li>
        <li>
          Join the open network named like <code>ShellyPlus…-XXXXXX</code> (no password).
        </li>
        <li>Expect the internet to drop while you are on it — that is normal.</li>
      </ol>
      <button
        type="button"
        className="btn-secondary"
        disabled={check.state === 'checking'}
        onClick={() => void run()}
      >
        🔌 Check connection
      </button>
      {'text' in check && <p role="status">{check.text}</p>}
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onBack}>
          ← Back
        </button>
        {check.state === 'down' && (
          <button type="button" className="btn-secondary" onClick={() => props.onContinue(false)}>
            Skip check and continue anyway
          </button>
        )}
        <button
          type="button"
          className="btn-primary"
          disabled={check.state !== 'up'}
          onClick={() => props.onContinue(true)}
        >
          Connect to vehicle Wi-Fi →
        </button>
      </WizardActions>
    </>
  );
}

function Credentials(props: {
  apConnected: boolean;
  onArmed: (identity: ShellyIdentity) => void;
  onBack: () => void;
}) {
  const live = useLive();
  const ssidId = useId();
  const passId = useId();
  const [ssid, setSsid] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [saved, setSaved] = useState(false);
  const [remember, setRemember] = useState(false);
  const [networks, setNetworks] = useState<WifiNetwork[] | null>(null);
  const [scan, setScan] = useState<{ busy: boolean; text: string | null }>({
    busy: false,
    text: null,
  });
  const [busy, setBusy] = useState(false);
  // Every step's line stays, so one that is followed at once by the next is still seen.
  const [steps, setSteps] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    const vid = getActiveVehicleId();
    const { role, isOwner } = readMyRole();
    void fetchVehicleWifi(vid, role, isOwner)
      .catch(() => null)
      .then((wifi) => {
        if (!live.current || !wifi) return;
        setSaved(true);
        // What the user typed meanwhile stays.
        setSsid((typed) => typed || wifi.ssid);
        setPassword((typed) => typed || wifi.password);
      });
  }, [live]);

  const runScan = async () => {
    setScan({ busy: true, text: null });
    try {
      const found = await scanApNetworks();
      if (!live.current) return;
      if (found.length === 0) {
        setNetworks(null);
        setScan({ busy: false, text: NO_NETWORKS_TEXT });
        return;
      }
      setNetworks(found);
      setSsid((typed) => typed.trim() || (found[0]?.ssid ?? ''));
      setScan({ busy: false, text: null });
    } catch {
      if (live.current) setScan({ busy: false, text: SCAN_FAILED_TEXT });
    }
  };

  const arm = async () => {
    const wanted = ssid.trim();
    if (wanted === '' || busy) return;
    setBusy(true);
    setError(null);
    setSteps([]);
    const vid = getActiveVehicleId();
    if (remember && vid !== '') await saveVehicleWifi(vid, wanted, password).catch(() => false);
    try {
      const identity = await armOverAccessPoint({ ssid: wanted, password }, (line) => {
        if (live.current) setSteps((shown) => [...shown, line]);
      });
      if (live.current) props.onArmed(identity);
    } catch (e) {
      if (!live.current) return;
      setBusy(false);
      setSteps([]);
      setError(e instanceof Error ? e.message : String(e));
    }
  };

  const listed = networks !== null && networks.some((n) => n.ssid === ssid);
  return (
    <>
      {props.apConnected && (
        <p>
          ✓ Connected to the Shelly hotspot. Now enter your Boat/RV Wi-Fi — the device will join it
          and leave its setup hotspot. <strong>Double-check the password</strong>; a wrong one is
          why a device keeps broadcasting its <code>shelly…</code> network.
        </p>
      )}
      <label className="form-label" htmlFor={ssidId}>
        Wi-Fi Network Name (SSID)
      </label>
      <div className="row">
        {networks !== null && (listed || ssid === '') ? (
          <select
            id={ssidId}
            className="form-input"
            value={ssid}
            onChange={(e) => setSsid(e.target.value)}
            style={{ flex: 1 }}
          >
            {networks.map((n) => (
              <option key={n.ssid} value={n.ssid}>
                {n.ssid}
              </option>
            ))}
          </select>
        ) : (
          <input
            id={ssidId}
            className="form-input"
            value={ssid}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => setSsid(e.target.value)}
            style={{ flex: 1 }}
          />
        )}
        <button
          type="button"
          className="btn-secondary"
          disabled={scan.busy}
          onClick={() => void runScan()}
        >
          📡 Scan
        </button>
      </div>
      {networks !== null && listed && (
        <button type="button" className="btn-link" onClick={() => setNetworks(null)}>
          Enter manually instead
        </button>
      )}
      {scan.text !== null && <p role="status">{scan.text}</p>}
      <label className="form-label" htmlFor={passId}>
        Wi-Fi Password
      </label>
      <div className="row">
        <input
          id={passId}
          className="form-input"
          type={showPassword ? 'text' : 'password'}
          value={password}
          autoComplete="off"
          onChange={(e) => setPassword(e.target.value)}
          style={{ flex: 1 }}
        />
        <button
          type="button"
          className="btn-secondary"
          onClick={() => setShowPassword((shown) => !shown)}
        >
          {showPassword ? 'Hide' : 'Show'}
        </button>
      </div>
      <label style={{ display: 'flex', gap: 8, alignItems: 'flex-start', marginTop: 10 }}>
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        <span>
          {saved
            ? 'Use a different Wi-Fi for this sensor'
            : 'Remember this network for this vehicle'}
          <br />
          <span className="hint">
            {saved
              ? "The vehicle's saved network is filled in above. Tick this to put this sensor on another network — it will become the vehicle's saved network."
              : 'Prefills the next sensor you add, and lets a new router join it automatically.'}
          </span>
        </span>
      </label>
      <StepLines lines={steps} />
      {error !== null && <p role="alert">{error}</p>}
      <WizardActions>
        <button type="button" className="btn-secondary" disabled={busy} onClick={props.onBack}>
          ← Back
        </button>
        <button
          type="button"
          className="btn-primary"
          disabled={busy || ssid.trim() === ''}
          onClick={() => void arm()}
        >
          {busy ? 'Configuring…' : 'Connect & Arm'}
        </button>
      </WizardActions>
    </>
  );
}

function IpEntry(props: {
  onConfigured: (identity: ShellyIdentity, ip: string) => void;
  onBack: () => void;
}) {
  const live = useLive();
  const ipId = useId();
  const passId = useId();
  const [ip, setIp] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  // Every step's line stays, so one that is followed at once by the next is still seen.
  const [steps, setSteps] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);

  const configure = async () => {
    const host = ip.trim();
    if (host === '' || busy) return;
    setBusy(true);
    setError(null);
    setSteps([]);
    try {
      const identity = await configureOnLan(host, password, (line) => {
        if (live.current) setSteps((shown) => [...shown, line]);
      });
      if (live.current) props.onConfigured(identity, host);
    } catch (e) {
      if (!live.current) return;
      setBusy(false);
      setSteps([]);
      setError(e instanceof Error ? e.message : String(e));
    }
  };

  return (
    <>
      <p>Enter the local IP address of your Shelly device on the network.</p>
      <label className="form-label" htmlFor={ipId}>
        Local IP Address
      </label>
      <input
        id={ipId}
        className="form-input"
        value={ip}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => setIp(e.target.value)}
      />
      <label className="form-label" htmlFor={passId}>
        Shelly Device Password (Optional)
      </label>
      <input
        id={passId}
        className="form-input"
        type="password"
        value={password}
        placeholder="Leave blank if no auth enabled"
        autoComplete="off"
        onChange={(e) => setPassword(e.target.value)}
      />
      <StepLines lines={steps} />
      {error !== null && <p role="alert">{error}</p>}
      <WizardActions>
        <button type="button" className="btn-secondary" disabled={busy} onClick={props.onBack}>
          ← Back
        </button>
        <button
          type="button"
          className="btn-primary"
          disabled={busy || ip.trim() === ''}
          onClick={() => void configure()}
        >
          {busy ? 'Configuring...' : 'Configure Device'}
        </button>
      </WizardActions>
    </>
  );
}

export function ConfirmType(props: {
  identity: ShellyIdentity;
  onAdd: (role: ShellyRole, name: string) => void;
}) {
  const selectId = useId();
  const nameId = useId();
  const detected = props.identity.role;
  const [role, setRole] = useState<ShellyRole>(detected ?? SHELLY_ROLES.shorePower);
  const [name, setName] = useState('');
  const [adding, setAdding] = useState(false);
  return (
    <>
      <h4 style={{ margin: '0 0 8px' }}>Confirm Device Type</h4>
      <p>Detected hardware: {props.identity.hardware}</p>
      <label className="form-label" htmlFor={selectId}>
        Sensor type {detected ? '(auto-detected — change if wrong)' : '(please confirm)'}
      </label>
      <select
        id={selectId}
        className="form-input"
        value={role}
        onChange={(e) => setRole(e.target.value as ShellyRole)}
      >
        {ROLE_OPTIONS.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      {detected && (
        <p className="hint">
          ✓ We identified this device as a {detected}. Adjust above if that&apos;s not right.
        </p>
      )}
      <label className="form-label" htmlFor={nameId}>
        Name this device
      </label>
      <input
        id={nameId}
        className="form-input"
        value={name}
        placeholder={namePlaceholder(role)}
        autoComplete="off"
        onChange={(e) => setName(e.target.value)}
      />
      <p className="hint">
        How it appears in the app. Leave blank to use the sensor type. You can rename it later in
        Configuration.
      </p>
      <WizardActions>
        <button
          type="button"
          className="btn-primary"
          disabled={adding}
          onClick={() => {
            setAdding(true);
            props.onAdd(role, name);
          }}
        >
          {adding ? 'Adding…' : 'Add Device'}
        </button>
      </WizardActions>
    </>
  );
}

function Completion(props: { accessPoint: boolean; onDone: () => void }) {
  return (
    <div style={{ textAlign: 'center' }}>
      <div style={{ fontSize: 40 }} aria-hidden="true">
        ✅
      </div>
      <h4 style={{ fontSize: 20, margin: '8px 0' }}>Device Armed!</h4>
      <p>Your device has been successfully configured to send critical alerts.</p>
      {props.accessPoint && (
        <>
          <p>Now reconnect this computer to your normal Boat/RV Wi-Fi.</p>
          <p className="hint">
            If the device is still broadcasting its <code>shelly…</code> network after a minute, the
            Wi-Fi password was wrong: remove it and add it again.
          </p>
        </>
      )}
      <WizardActions>
        <button type="button" className="btn-primary" onClick={props.onDone}>
          Done
        </button>
      </WizardActions>
    </div>
  );
}
