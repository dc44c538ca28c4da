// "Add Router / Connectivity": finds a GL.iNet router on this network by itself, then walks the
// vendor, set-up kind, connection, position and a summary before anything is applied.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { presetOf, SCHEDULE_KEY, scheduleChoice } from '../../agent';
import { isNativeBuild } from '../../bridge/buildTarget';
import { readMyRole } from '../../core/configSync/roles';
import { getItem } from '../../core/profileStorage';
import { getActiveVehicleId } from '../../core/VehicleManager';
import { fetchVehicleWifi, type VehicleWifi } from '../../core/vehicleSecretsClient';
import type { AddDeviceWizardProps } from '../../devices';
import { WizardActions, WizardCard } from '../../ui/Wizard';
import { findRouter, type FindRouterOptions, type FoundRouter } from '../discovery';
import { getRouterDriver, ROUTER_META, type RouterVendor } from '../routerDrivers';
import type { RouterIdentity } from '../routerTypes';
import {
  addRouter,
  appliesWifi,
  checkInitialized,
  DEFAULT_ADDRESS,
  NO_ADDRESS_TEXT,
  NO_PASSWORD_TEXT,
  NOT_SET_UP_TEST_TEXT,
  portProblem,
  testRouter,
} from './addRouter';

export const TITLE = 'Add Router / Connectivity';
export const SEARCHING_TEXT = 'Looking for a router on this network…';
export const BROWSER_TEXT =
  "Managing a router happens over your local network, which a browser can't reach — add it from the desktop or mobile app while connected to the vehicle's network.";
export const foundText = (found: FoundRouter) => `✓ Found your ${found.label} at ${found.host}.`;
export const SET_BY_APP_TEXT =
  "🔒 Its password is now this vehicle's Device Password (Settings → Vehicles → Advanced).";

type Step = 'vendor' | 'mode' | 'connect' | 'position' | 'review' | 'completion';
type InitState = 'unchecked' | 'initialised' | 'uninitialised';

export interface AddRouterWizardProps extends AddDeviceWizardProps {
  /** Discovery's sources; the shell's lists and routedFetch when absent. */
  discovery?: FindRouterOptions;
}

const VENDORS: readonly RouterVendor[] = ['glinet', 'peplink', 'cradlepoint'];

export function AddRouterWizard({
  onClose,
  localDeviceHttp = isNativeBuild(),
  discovery,
}: AddRouterWizardProps) {
  const [step, setStep] = useState<Step>('vendor');
  const [quick, setQuick] = useState(true);
  const [vendor, setVendor] = useState<RouterVendor>('glinet');
  const [name, setName] = useState('');
  const [address, setAddress] = useState('');
  const [port, setPort] = useState('');
  const [initState, setInitState] = useState<InitState>('unchecked');
  const [password, setPassword] = useState('');
  const [usePosition, setUsePosition] = useState(true);
  const [useWifi, setUseWifi] = useState(true);
  // undefined while the first read runs.
  const [wifi, setWifi] = useState<VehicleWifi | null | undefined>(undefined);
  const [identity, setIdentity] = useState<RouterIdentity | undefined>(undefined);
  const [checkedModel, setCheckedModel] = useState<string | undefined>(undefined);
  const [testLines, setTestLines] = useState<string[]>([]);
  const [found, setFound] = useState<FoundRouter | null>(null);
  const [searching, setSearching] = useState(localDeviceHttp);
  const [error, setError] = useState<string | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  const [wifiNote, setWifiNote] = useState<string | null>(null);
  const [setByApp, setSetByApp] = useState(false);
  const [busy, setBusy] = useState<'check' | 'test' | 'add' | null>(null);
  const live = useRef(true);
  // Discovery fills in only while the user is still choosing a vendor.
  const stepRef = useRef<Step>('vendor');
  useEffect(() => {
    stepRef.current = step;
  }, [step]);
  const wifiRead = useRef<Promise<VehicleWifi | null> | null>(null);
  const autoChecked = useRef(false);

  const meta = ROUTER_META[vendor];
  const uninitialised = vendor === 'glinet' && initState === 'uninitialised';
  const target = { vendor, address, port };

  const readWifi = (): Promise<VehicleWifi | null> => {
    if (!wifiRead.current) {
      const { role, isOwner } = readMyRole();
      wifiRead.current = fetchVehicleWifi(getActiveVehicleId(), role, isOwner).catch(() => null);
    }
    return wifiRead.current;
  };

  // The discovery and the Wi-Fi read run once on opening; answers after the close are dropped.
  useEffect(() => {
    live.current = true;
    void readWifi().then((w) => {
      if (live.current) setWifi(w);
    });
    if (localDeviceHttp) {
      void findRouter(discovery)
        .catch(() => null)
        .then((result) => {
          if (!live.current) return;
          setSearching(false);
          if (!result || stepRef.current !== 'vendor') return;
          setFound(result);
          setVendor(result.vendor);
          setAddress(result.host);
          setPort(String(ROUTER_META[result.vendor].defaultPort));
          setStep('mode');
        });
    }
    return () => {
      live.current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const chooseVendor = (v: RouterVendor) => {
    setVendor(v);
    setError(null);
    setInitState('unchecked');
    autoChecked.current = false;
    setPort(String(ROUTER_META[v].defaultPort));
    setAddress((a) => a || DEFAULT_ADDRESS[v] || '');
    setStep('mode');
  };

  const runCheck = async () => {
    setBusy('check');
    setError(null);
    const result = await checkInitialized(target);
    if (!live.current) return;
    setBusy(null);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setInitState(result.initialized ? 'initialised' : 'uninitialised');
    // Names the router in the placeholder and summary; only a probe gives its MAC.
    if (result.model) setCheckedModel(result.model);
  };

  // Entering the connection step with an address checks a GL.iNet router once by itself.
  useEffect(() => {
    if (step !== 'connect' || vendor !== 'glinet' || initState !== 'unchecked') return;
    if (!address.trim() || autoChecked.current) return;
    autoChecked.current = true;
    void runCheck();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [step]);

  const runTest = async () => {
    setError(null);
    setTestLines([]);
    if (uninitialised) {
      setError(NOT_SET_UP_TEST_TEXT);
      return;
    }
    setBusy('test');
    const outcome = await testRouter(target, password);
    if (!live.current) return;
    setBusy(null);
    if (outcome.error) {
      setError(outcome.error);
      return;
    }
    setIdentity(outcome.identity);
    setTestLines(outcome.lines);
  };

  const nextFromConnect = () => {
    if (!address.trim()) return setError(NO_ADDRESS_TEXT);
    const badPort = portProblem(port);
    if (badPort) return setError(badPort);
    if (!uninitialised && !password) return setError(NO_PASSWORD_TEXT);
    setError(null);
    setStep(quick ? 'review' : 'position');
  };

  const schedule = presetOf(scheduleChoice(getItem(SCHEDULE_KEY)));

  const add = async () => {
    setBusy('add');
    setError(null);
    setProgress(null);
    const outcome = await addRouter({
      ...target,
      name,
      password,
      uninitialised,
      usePosition,
      useWifi,
      wifi: readWifi,
      identity,
      scheduleSeconds: schedule.seconds,
      onProgress: (text) => {
        if (live.current) setProgress(text);
      },
    });
    if (!live.current) return;
    setBusy(null);
    if (!outcome.ok) {
      setProgress(null);
      setError(outcome.error);
      return;
    }
    setSetByApp(outcome.setByApp);
    setWifiNote(outcome.wifiNote ?? null);
    setProgress(outcome.agentText);
    setStep('completion');
  };

  const cancel = (
    <button type="button" className="btn-secondary" onClick={onClose}>
      Cancel
    </button>
  );
  const errorLine = error ? (
    <p className="error" role="alert">
      {error}
    </p>
  ) : null;

  let body: ReactNode;
  switch (step) {
    case 'vendor':
      body = (
        <>
          <p>
            Add the router or cellular gateway that keeps this vehicle online. The app reads its
            signal, carrier and data use — and its GPS, if it has one.
          </p>
          {searching && <p className="hint">{SEARCHING_TEXT}</p>}
          {!localDeviceHttp && <p className="hint">{BROWSER_TEXT}</p>}
          <div className="stack">
            {VENDORS.filter((v) => getRouterDriver(v)).map((v) => {
              const m = ROUTER_META[v];
              return (
                <button
                  key={v}
                  type="button"
                  className="btn-secondary"
                  disabled={!localDeviceHttp}
                  onClick={() => chooseVendor(v)}
                  style={{ textAlign: 'left' }}
                >
                  <span aria-hidden="true">{m.icon}</span> <strong>{m.label}</strong>
                  <br />
                  <span className="hint">{m.blurb}</span>
                </button>
              );
            })}
          </div>
          <p className="hint">More brands (Peplink, Cradlepoint, Teltonika) are on the way.</p>
          <WizardActions>{cancel}</WizardActions>
        </>
      );
      break;
    case 'mode':
      body = (
        <>
          <p>
            <span aria-hidden="true">{meta.icon}</span> <strong>{meta.label}</strong>
          </p>
          {found && <p>{foundText(found)}</p>}
          <p>How would you like to set it up?</p>
          <div className="stack">
            <button
              type="button"
              className="btn-secondary"
              style={{ textAlign: 'left' }}
              onClick={() => {
                setQuick(true);
                setStep('connect');
              }}
            >
              <span aria-hidden="true">⚡</span> <strong>Quick setup </strong>
              <span>(recommended)</span>
              <br />
              <span className="hint">
                Recommended defaults: secured with this vehicle&apos;s Device Password, GPS as the
                position source, cloud reporting on. You&apos;ll see a summary before anything is
                applied.
              </span>
            </button>
            <button
              type="button"
              className="btn-secondary"
              style={{ textAlign: 'left' }}
              onClick={() => {
                setQuick(false);
                setStep('connect');
              }}
            >
              <span aria-hidden="true">🛠</span> <strong>Advanced setup</strong>
              <br />
              <span className="hint">
                Step through each setting — connection, position source, cloud reporting — before
                the summary.
              </span>
            </button>
          </div>
          <WizardActions>
            {!found && (
              <button type="button" className="btn-secondary" onClick={() => setStep('vendor')}>
                ← Back
              </button>
            )}
            {cancel}
          </WizardActions>
        </>
      );
      break;
    case 'connect':
      body = (
        <ConnectStep
          vendor={vendor}
          model={identity?.model || checkedModel}
          name={name}
          address={address}
          port={port}
          password={password}
          initState={initState}
          busy={busy}
          testLines={testLines}
          onName={setName}
          onAddress={(a) => {
            setAddress(a);
            setInitState('unchecked');
          }}
          onPort={setPort}
          onPassword={setPassword}
          onCheck={() => void runCheck()}
          onTest={() => void runTest()}
          onNext={nextFromConnect}
          error={errorLine}
          cancel={cancel}
        />
      );
      break;
    case 'position':
      body = (
        <>
          <h4 style={{ margin: '0 0 8px' }}>
            <span aria-hidden="true">📍</span> Position (GPS)
          </h4>
          <label className="checkbox-row">
            <input
              type="checkbox"
              checked={usePosition}
              onChange={(e) => setUsePosition(e.target.checked)}
            />{' '}
            Use this router as the vehicle&apos;s position source
          </label>
          <label className="checkbox-row">
            <input
              type="checkbox"
              checked={useWifi}
              onChange={(e) => setUseWifi(e.target.checked)}
            />{' '}
            Put this router on the vehicle’s Wi-Fi
          </label>
          <p className="hint">
            {wifi?.ssid
              ? `Broadcasts ${wifi.ssid} so the vehicle’s devices join it without being re-provisioned. Guest networks are left alone.`
              : 'This vehicle has no saved Wi-Fi yet, so there is nothing to apply.'}
          </p>
          {usePosition && (
            <>
              <p className="hint">
                The router reports its own position — from its cellular modem&apos;s GNSS, or from a
                USB GPS receiver plugged into it. It finds whichever is present; there is nothing to
                pick.
              </p>
              <p className="hint">
                A USB receiver needs the router&apos;s USB serial drivers. If a position never
                arrives, run <code>zorv-setup-usb-gps</code> on the router.
              </p>
            </>
          )}
          <WizardActions>
            {cancel}
            <button type="button" className="btn-primary" onClick={() => setStep('review')}>
              Next →
            </button>
          </WizardActions>
        </>
      );
      break;
    case 'review':
      body = (
        <ReviewStep
          vendor={vendor}
          name={name || identity?.model || checkedModel || meta.label || 'Router'}
          address={address.trim()}
          port={port.trim()}
          uninitialised={uninitialised}
          usePosition={usePosition}
          wifi={wifi}
          appliesWifi={appliesWifi(vendor, uninitialised, useWifi, wifi)}
          scheduleLabel={schedule.label}
          busy={busy === 'add'}
          progress={progress}
          onAdd={() => void add()}
          error={errorLine}
          cancel={cancel}
        />
      );
      break;
    case 'completion':
      body = (
        <>
          <div style={{ fontSize: 40 }} aria-hidden="true">
            ✅
          </div>
          <h4 style={{ fontSize: 20, margin: '8px 0' }}>Router Added!</h4>
          {setByApp && <p>{SET_BY_APP_TEXT}</p>}
          {wifiNote && <p className="hint">{wifiNote}</p>}
          {progress && (
            <p className="hint" data-testid="router-wizard-progress">
              {progress}
            </p>
          )}
          <p>
            The app will keep an eye on its signal, carrier and data use while it&apos;s on the same
            network
            {usePosition ? ", and use its GPS for this vehicle's position" : ''}. You can adjust it
            any time in Settings → Devices → Configuration.
          </p>
          <WizardActions>
            <button type="button" className="btn-primary" onClick={onClose}>
              Done
            </button>
          </WizardActions>
        </>
      );
      break;
  }

  return (
    <WizardCard title={TITLE}>
      <div style={{ display: 'flex', justifyContent: 'flex-end', marginTop: -40 }}>
        <button type="button" className="btn-secondary" aria-label="Close" onClick={onClose}>
          ×
        </button>
      </div>
      {body}
    </WizardCard>
  );
}

interface ConnectStepProps {
  vendor: RouterVendor;
  model?: string;
  name: string;
  address: string;
  port: string;
  password: string;
  initState: InitState;
  busy: 'check' | 'test' | 'add' | null;
  testLines: string[];
  onName: (v: string) => void;
  onAddress: (v: string) => void;
  onPort: (v: string) => void;
  onPassword: (v: string) => void;
  onCheck: () => void;
  onTest: () => void;
  onNext: () => void;
  error: ReactNode;
  cancel: ReactNode;
}

function ConnectStep(p: ConnectStepProps) {
  const ids = useId();
  const meta = ROUTER_META[p.vendor];
  const glinet = p.vendor === 'glinet';
  const uninitialised = glinet && p.initState === 'uninitialised';
  const testable = p.address.trim() !== '' && (uninitialised || p.password !== '');
  return (
    <>
      <h4 style={{ margin: '0 0 8px' }}>Connection</h4>
      <label htmlFor={`${ids}-name`}>Name</label>
      <input
        id={`${ids}-name`}
        value={p.name}
        placeholder={p.model || meta.label}
        onChange={(e) => p.onName(e.target.value)}
      />
      <label htmlFor={`${ids}-address`}>Router address</label>
      <input
        id={`${ids}-address`}
        value={p.address}
        placeholder={DEFAULT_ADDRESS[p.vendor] || 'e.g. 192.168.8.1'}
        onChange={(e) => p.onAddress(e.target.value)}
      />
      <label htmlFor={`${ids}-port`}>Port</label>
      <input
        id={`${ids}-port`}
        value={p.port}
        inputMode="numeric"
        placeholder={String(meta.defaultPort)}
        onChange={(e) => p.onPort(e.target.value)}
      />
      {glinet && p.initState === 'unchecked' && (
        <p>
          <button
            type="button"
            className="btn-secondary"
            disabled={p.busy !== null || !p.address.trim()}
            onClick={p.onCheck}
          >
            {p.busy === 'check' ? 'Checking…' : 'Check this router'}
          </button>{' '}
          <span className="hint">Finds out whether it still needs its first-time setup.</span>
        </p>
      )}
      {uninitialised ? (
        <div className="glass-card" style={{ padding: 12 }}>
          <strong>🔒 This router hasn’t been set up yet — it has no password at all.</strong>
          <p className="hint" style={{ margin: '4px 0 0' }}>
            Adding it will set its password to this vehicle’s Device Password, and put it on the
            vehicle’s Wi-Fi if one is saved. Nothing to type.
          </p>
        </div>
      ) : (
        <>
          <label htmlFor={`${ids}-password`}>Router admin password</label>
          <input
            id={`${ids}-password`}
            type="password"
            value={p.password}
            autoComplete="off"
            onChange={(e) => p.onPassword(e.target.value)}
          />
          <p className="hint">
            {p.initState === 'initialised'
              ? 'This router has already been set up, so it has a password of its own.'
              : 'The password for the router’s own admin page.'}
            {' Stored securely for this vehicle’s admins — never shared with other members.'}
          </p>
        </>
      )}
      {p.testLines.map((line) => (
        <p key={line} className="hint">
          {line}
        </p>
      ))}
      {p.error}
      <WizardActions>
        {p.cancel}
        <button
          type="button"
          className="btn-secondary"
          disabled={!testable || p.busy !== null}
          onClick={p.onTest}
        >
          {p.busy === 'test' ? 'Testing…' : '🧪 Test'}
        </button>
        <button type="button" className="btn-primary" onClick={p.onNext}>
          Next →
        </button>
      </WizardActions>
    </>
  );
}

interface ReviewStepProps {
  vendor: RouterVendor;
  name: string;
  address: string;
  port: string;
  uninitialised: boolean;
  usePosition: boolean;
  wifi: VehicleWifi | null | undefined;
  appliesWifi: boolean;
  scheduleLabel: string;
  busy: boolean;
  progress: string | null;
  onAdd: () => void;
  error: ReactNode;
  cancel: ReactNode;
}

function ReviewStep(p: ReviewStepProps) {
  const vehicle = getItem('lt_vessel_name')?.trim() || 'the vehicle currently active in the app';
  const defaultPort = String(ROUTER_META[p.vendor].defaultPort);
  const at = p.port && p.port !== defaultPort ? `${p.address}:${p.port}` : p.address;
  const wifiText =
    p.wifi === undefined
      ? 'checking…'
      : p.appliesWifi && p.wifi
        ? `${p.wifi.ssid} — the vehicle’s network`
        : p.uninitialised
          ? 'the router’s own factory network'
          : 'left as it is';
  return (
    <>
      <h4 style={{ margin: '0 0 8px' }}>
        <span aria-hidden="true">📋</span> Review
      </h4>
      <p>Nothing has been applied yet. Adding the router does the following:</p>
      <ul>
        <li>Added to vehicle: {vehicle}</li>
        <li>
          {p.name} at {at}
        </li>
        <li>
          {p.uninitialised
            ? "Password: set to this vehicle's Device Password — this router has none yet"
            : 'Password: the one you entered (unchanged on the router)'}
        </li>
        <li>Position source: {p.usePosition ? 'this router' : 'off'}</li>
        <li>Wi-Fi: {wifiText}</li>
        <li>Cloud reporting: installed on the router — it reports on its own with nobody aboard</li>
        <li>
          Status updates: {p.scheduleLabel.toLowerCase()} — follows this vehicle&apos;s Cloud Update
          Schedule
        </li>
      </ul>
      {p.uninitialised && p.wifi === null && (
        <div className="glass-card" role="note" style={{ padding: 12 }}>
          <p style={{ margin: 0 }}>
            ⚠️ This vehicle has no saved Wi-Fi, so this router will come up on its{' '}
            <strong>own factory network</strong>. Sensors already set up for this vehicle expect the
            vehicle&apos;s network and <strong>will not be able to join</strong> — they go silent
            with no alerts.
          </p>
          <p className="hint" style={{ margin: '4px 0 0' }}>
            Save it first under Settings → Vehicles → Vehicle Wi-Fi, then add the router.
          </p>
        </div>
      )}
      {p.error}
      <WizardActions>
        {p.cancel}
        <button type="button" className="btn-primary" disabled={p.busy} onClick={p.onAdd}>
          {p.busy ? p.progress || 'Working…' : 'Add Router'}
        </button>
      </WizardActions>
    </>
  );
}
