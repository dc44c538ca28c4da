// The Hub Service page: turns this computer into the vehicle's always-on hub. It installs and
// runs the background service, signs the hub that runs here to the vehicle, re-issues or revokes
// its credential, reads its log and sets where the app reaches it. Everything it shows is read
// again every few seconds, so the steps move on by themselves.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from 'react';
import { flushSync } from 'react-dom';
import { invokeNative } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import { hasPermission, readMyRole } from '../core/configSync';
import { getItem } from '../core/profileStorage';
import { emitWindowEvent } from '../core/windowEvents';
import {
  getHubHost,
  getHubLogs,
  getHubPort,
  HUB_PORT,
  hubBaseUrl,
  isLocalHubHost,
  setHubHost,
  setHubPort,
  type HubPresence,
  type HubStatus,
  type HubStatusResult,
} from '../hub/hubClient';
import {
  bootstrapHub,
  defaultHubName,
  hubSignedState,
  hubStepLockText,
  hubStepStates,
  reconcileHubDeviceRecord,
  rotateHubToken,
  setPendingHub,
  teardownHub,
  type HubStepState,
} from '../hub/hubSetup';
import { hubStatusFacts } from '../hub/hubStatusFacts';
import { TextField } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import {
  logLines,
  NO_STATUS_TEXT,
  readLocalHub,
  readServiceStatus,
  type HubServiceStatus,
} from './serviceStatus';

export const REFRESH_MS = 5_000;

export const CHECKING_TEXT = 'Checking this computer…';
export const WINDOWS_FIRST_TEXT = 'The background service is Windows-first for now.';
export const ADMIN_PROMPT_TEXT =
  'Installing, starting or removing it raises one administrator prompt. Nothing else here does.';
export const NO_ADMIN_PROMPT_TEXT =
  'Installing, starting or removing it runs it as your own user’s service: no administrator prompt is needed.';
export const SIGN_RIGHT_TEXT = 'Signing or removing a hub needs the vehicle’s owner or a co-owner.';
export const NOT_INSTALLED_TEXT = 'Install the service first (Status tab).';
export const EMPTY_LOG_TEXT = 'The hub is running but has not written anything to its log yet.';
export const NEW_ADDRESS_TEXT = 'Looking for a hub at the new address…';
const FAILED_TEXT = 'Something went wrong.';
const DONE_TEXT = 'Done.';

type Tab = 'status' | 'config';
type Note = { text: string; ok: boolean };
/** What an action gives: a text (its note), a result record, or nothing worth saying. */
type ActionResult = unknown;

interface Readings {
  service: HubServiceStatus;
  presence: HubPresence;
  hub: HubStatusResult;
}

const MARKS: Record<HubStepState, string> = {
  done: '✅',
  locked: '🔒',
  unsupported: '—',
  todo: '▶',
};

const wrap: CSSProperties = { overflowWrap: 'anywhere' };

function vesselName(): string {
  return (getItem('lt_vessel_name') ?? '').trim();
}

function noteOf(result: ActionResult, successText: string | undefined): Note {
  if (typeof result === 'string') return { text: result, ok: true };
  if (typeof result === 'object' && result !== null && (result as { ok?: unknown }).ok === false) {
    const error = (result as { error?: unknown }).error;
    return { text: typeof error === 'string' && error !== '' ? error : FAILED_TEXT, ok: false };
  }
  return { text: successText ?? DONE_TEXT, ok: true };
}

export default function HubServicePage({ onBack }: { onBack?: () => void }) {
  const [readings, setReadings] = useState<Readings | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note | null>(null);
  const [tab, setTab] = useState<Tab>('status');

  const live = useRef(true);
  const busyRef = useRef(false);
  // Only the latest refresh's answer counts; one overtaken by a newer one is dropped.
  const latest = useRef(0);
  const reading = useRef(false);

  const refresh = useCallback(async () => {
    const run = ++latest.current;
    reading.current = true;
    try {
      const [service, local] = await Promise.all([readServiceStatus(), readLocalHub()]);
      if (!live.current || run !== latest.current) return;
      setReadings({ service, ...local });
      if (local.hub.reachable && local.hub.status?.hubId) {
        reconcileHubDeviceRecord(local.hub.status.hubId, local.hub.status.name);
      }
    } finally {
      if (run === latest.current) reading.current = false;
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void refresh();
    const timer = setInterval(() => {
      if (!busyRef.current && !reading.current) void refresh();
    }, REFRESH_MS);
    return () => {
      live.current = false;
      clearInterval(timer);
    };
  }, [refresh]);

  const runAction = useCallback(
    async (action: () => Promise<ActionResult> | ActionResult, successText?: string) => {
      if (busyRef.current) return;
      busyRef.current = true;
      // Committed before the call: the service commands hold the window while they run, and the
      // buttons must already be disabled when it stops answering.
      flushSync(() => {
        setBusy(true);
        setNote(null);
      });
      let result: Note;
      try {
        result = noteOf(await action(), successText);
      } catch (e) {
        result = { text: nativeErrorText(e), ok: false };
      }
      busyRef.current = false;
      if (!live.current) return;
      setBusy(false);
      setNote(result);
      void refresh();
    },
    [refresh],
  );

  const name = vesselName();
  return (
    <div style={{ display: 'grid', gap: 12, maxWidth: 760, ...wrap }}>
      <div>
        <button type="button" className="btn-secondary" onClick={onBack}>
          ← Back
        </button>
      </div>
      <div>
        <h2 style={{ margin: 0 }}>Hub Service</h2>
        <p className="hint" style={{ margin: '4px 0 0' }}>
          {name || 'This vehicle'} — the always-on computer that carries it
        </p>
      </div>
      <div role="tablist" aria-label="Hub Service" style={{ display: 'flex', gap: 8 }}>
        {(
          [
            ['status', 'Status'],
            ['config', 'Configuration'],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            className={tab === key ? 'btn-primary' : 'btn-secondary'}
            onClick={() => setTab(key)}
          >
            {label}
          </button>
        ))}
      </div>
      {note && <StatusLine tone={note.ok ? 'ok' : 'error'}>{note.text}</StatusLine>}
      {readings === null ? (
        <p>{CHECKING_TEXT}</p>
      ) : tab === 'status' ? (
        <StatusTab
          readings={readings}
          vessel={name}
          busy={busy}
          run={runAction}
          refresh={() => void refresh()}
        />
      ) : (
        <ConfigTab readings={readings} busy={busy} run={runAction} />
      )}
    </div>
  );
}

type Run = (action: () => Promise<ActionResult> | ActionResult, successText?: string) => void;

interface Derived {
  steps: ReturnType<typeof hubStepStates>;
  signed: boolean;
  status: HubStatus | null;
  error: string;
  hubId: string;
}

function derive({ service, presence, hub }: Readings): Derived {
  const signed = hubSignedState(presence.registered, hub).signed;
  const status = hub.reachable ? hub.status : null;
  return {
    steps: hubStepStates(service, signed, presence.present),
    signed,
    status,
    // A hub that answered without its status has told us nothing: that is the reason shown.
    error: !hub.reachable ? hub.error : status === null ? NO_STATUS_TEXT : '',
    hubId: typeof status?.hubId === 'string' ? status.hubId : '',
  };
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

function openHubConfiguration(hubId: string): void {
  setPendingHub(hubId);
  emitWindowEvent('navigate_view', 'settings');
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="glass-card" style={{ padding: 16, display: 'grid', gap: 8 }}>
      <h3 style={{ margin: 0 }}>{title}</h3>
      {children}
    </section>
  );
}

function Buttons({ children }: { children: ReactNode }) {
  return <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap' }}>{children}</div>;
}

function StatusTab(props: {
  readings: Readings;
  vessel: string;
  busy: boolean;
  run: Run;
  refresh: () => void;
}) {
  const { readings, vessel, busy, run } = props;
  const { service } = readings;
  const { steps, status, error, hubId } = derive(readings);
  const canSign = hasPermission(readMyRole(), 'add_device');
  const [hubName, setHubName] = useState(defaultHubName);
  const base = hubBaseUrl();

  let install: ReactNode;
  if (steps.install === 'unsupported') install = <p>{service.detail || WINDOWS_FIRST_TEXT}</p>;
  else if (steps.install === 'done')
    install = (
      <>
        <p>Installed on this machine.</p>
        <Buttons>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy}
            onClick={() => run(() => invokeNative('hub_service_remove'))}
          >
            Remove the service
          </button>
        </Buttons>
      </>
    );
  else
    install = (
      <Buttons>
        <button
          type="button"
          className="btn-primary"
          disabled={busy}
          onClick={() => run(() => invokeNative('hub_service_install'))}
        >
          Install the background service
        </button>
      </Buttons>
    );

  let register: ReactNode;
  if (steps.register === 'locked') {
    register = (
      <>
        <p>{hubStepLockText('register')}</p>
        {error && (
          <p className="hint">
            Looked at {base} — {error}
          </p>
        )}
      </>
    );
  } else if (steps.register === 'done' && status) {
    const members = status.keysSynced ?? 0;
    const facts = hubStatusFacts(status);
    register = (
      <>
        <p>
          {status.name || 'Hub'} is signed to this vehicle
          {isLocalHubHost() ? ' and running here' : ` at ${getHubHost()}`}
          {hubId && ` (${hubId})`}
        </p>
        <p className="hint">
          {capitalised(facts.reports)} · {facts.version} on {facts.platform} ·{' '}
          {members > 0
            ? `knows ${members} member${members === 1 ? '' : 's'}`
            : '⚠️ has not synced this vehicle’s members yet, so it will refuse everyone until it does'}
        </p>
        <Buttons>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy || !hubId}
            onClick={() => openHubConfiguration(hubId)}
          >
            Open this hub’s configuration →
          </button>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy || !canSign || !hubId}
            onClick={() => run(() => rotateHubToken(hubId), 'The hub has a new cloud credential.')}
          >
            Re-issue its credential
          </button>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy || !canSign || !hubId}
            onClick={() =>
              run(() => teardownHub(hubId), 'Hub removed and its cloud access revoked.')
            }
          >
            Remove this hub
          </button>
        </Buttons>
      </>
    );
  } else if (steps.register === 'done') {
    register = (
      <>
        <p>
          This hub <strong>is signed</strong> to the vehicle — it said so itself. What this app
          could not do is read its details, so its name, id and reporting cadence are not shown and
          the buttons that need its id are unavailable.
        </p>
        {error && (
          <p className="hint">
            Asked {base} — {error}
          </p>
        )}
        <Buttons>
          <button type="button" className="btn-secondary" disabled={busy} onClick={props.refresh}>
            Try again
          </button>
        </Buttons>
      </>
    );
  } else {
    register = (
      <>
        <p>
          The hub is running but not signed to a vehicle yet. Signing it here replaces whatever hub
          this vehicle had — one vehicle, one hub.
        </p>
        <TextField
          label="Name it (you can change this later on its device row)"
          value={hubName}
          disabled={busy}
          onValue={setHubName}
        />
        <Buttons>
          <button
            type="button"
            className="btn-primary"
            disabled={busy || !canSign}
            onClick={() =>
              run(
                () => bootstrapHub(hubName),
                'Hub signed — it now appears under Systems → Connectivity.',
              )
            }
          >
            Sign this hub to the vehicle
          </button>
        </Buttons>
      </>
    );
  }

  return (
    <>
      <Section title={`${MARKS[steps.install]} Step 1 — Install the background service`}>
        <p>
          The service is what keeps the hub running with nobody signed in — that is what makes this
          computer <em>always-on</em> rather than “on while the app is open”.
        </p>
        {install}
        <p className="hint">{service.admin_prompt ? ADMIN_PROMPT_TEXT : NO_ADMIN_PROMPT_TEXT}</p>
      </Section>
      <Section
        title={`${MARKS[steps.register]} Step 2 — Sign this hub to ${vessel || 'the vehicle'}`}
      >
        {register}
        {!canSign && steps.register !== 'locked' && <p className="hint">{SIGN_RIGHT_TEXT}</p>}
      </Section>
    </>
  );
}

type Logs =
  | { state: 'idle' }
  | { state: 'shown'; lines: string[]; path: string }
  | { state: 'failed'; error: string };

function ConfigTab({ readings, busy, run }: { readings: Readings; busy: boolean; run: Run }) {
  const { service } = readings;
  const { steps, signed, error, hubId } = derive(readings);
  return (
    <>
      <Section title="Service settings">
        {service.supported ? (
          <ServiceSettings
            service={service}
            locked={steps.runService === 'locked'}
            busy={busy}
            run={run}
          />
        ) : (
          <p>{service.detail || WINDOWS_FIRST_TEXT}</p>
        )}
      </Section>
      <Section title="The hub’s own settings">
        <p>
          Its name and how often it reports belong to the vehicle’s hub, not to this machine’s
          service — so they live on its device row, alongside every other device.
        </p>
        <Buttons>
          <button
            type="button"
            className="btn-secondary"
            disabled={busy || !hubId}
            onClick={() => openHubConfiguration(hubId)}
          >
            Open this hub’s configuration →
          </button>
        </Buttons>
        {!hubId && (
          <p className="hint">
            {signed
              ? `This hub is signed to the vehicle, but this app could not read its details, so it has no id to open. ${error || 'Step 2 on the Status tab has the reason.'}`
              : 'Available once a hub is signed to this vehicle.'}
          </p>
        )}
      </Section>
      {signed && <RecentActivity />}
      <HubAddress busy={busy} run={run} />
    </>
  );
}

function ServiceSettings(props: {
  service: HubServiceStatus;
  locked: boolean;
  busy: boolean;
  run: Run;
}) {
  const { service, locked, busy, run } = props;
  const offBlocked = service.auto_start && service.auto_start_off_blocked !== '';
  return (
    <>
      {locked ? (
        <p>{hubStepLockText('runService')}</p>
      ) : (
        <>
          <p>{service.running ? '🟢 Running' : '🟡 Installed, not running'}</p>
          <Buttons>
            {service.running ? (
              <button
                type="button"
                className="btn-secondary"
                disabled={busy}
                onClick={() => run(() => invokeNative('hub_service_stop'))}
              >
                Stop it
              </button>
            ) : (
              <button
                type="button"
                className="btn-primary"
                disabled={busy || service.start_blocked !== ''}
                onClick={() => run(() => invokeNative('hub_service_start'))}
              >
                Start it
              </button>
            )}
          </Buttons>
          {!service.running && service.start_blocked && (
            <p className="hint">{service.start_blocked}</p>
          )}
        </>
      )}
      <label style={{ display: 'flex', gap: 8, alignItems: 'baseline' }}>
        <input
          type="checkbox"
          checked={service.auto_start}
          disabled={busy || !service.installed || offBlocked}
          onChange={(e) => {
            const enabled = e.target.checked;
            if (enabled === service.auto_start) return;
            run(() => invokeNative('hub_service_set_auto_start', { enabled }));
          }}
        />
        <span>
          Start the hub with this computer
          {service.auto_start_note && <span className="hint"> {service.auto_start_note}</span>}
        </span>
      </label>
      {service.installed && offBlocked && (
        <p className="hint">🔒 {service.auto_start_off_blocked}</p>
      )}
      {!service.installed && <p className="hint">{NOT_INSTALLED_TEXT}</p>}
    </>
  );
}

function RecentActivity() {
  const [logs, setLogs] = useState<Logs>({ state: 'idle' });
  const [reading, setReading] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const read = async () => {
    setReading(true);
    let next: Logs;
    try {
      const { path, lines } = await getHubLogs();
      next = { state: 'shown', lines: logLines(lines), path };
    } catch (e) {
      next = { state: 'failed', error: nativeErrorText(e) };
    }
    if (!live.current) return;
    setReading(false);
    setLogs(next);
  };

  return (
    <Section title="Recent activity">
      <p>
        What the hub itself recorded — what it found on the network, what it opened or closed, and
        why it refused anything it refused. Read from the hub live, aboard or from anywhere.
      </p>
      <Buttons>
        <button
          type="button"
          className="btn-secondary"
          disabled={reading}
          onClick={() => void read()}
        >
          {reading ? 'Reading…' : logs.state === 'idle' ? 'Show recent activity' : 'Refresh'}
        </button>
      </Buttons>
      {logs.state === 'failed' && <StatusLine tone="error">{logs.error}</StatusLine>}
      {logs.state === 'shown' &&
        (logs.lines.length === 0 ? (
          <p className="hint">{EMPTY_LOG_TEXT}</p>
        ) : (
          <>
            <pre
              className="hub-log"
              style={{
                fontFamily: 'monospace',
                whiteSpace: 'pre-wrap',
                overflowWrap: 'anywhere',
                maxHeight: 320,
                overflowY: 'auto',
                margin: 0,
              }}
            >
              {logs.lines.map((line, i) => (
                <div key={i}>{line}</div>
              ))}
            </pre>
            <p className="hint">Newest first · on the hub at {logs.path}</p>
          </>
        ))}
    </Section>
  );
}

function HubAddress({ busy, run }: { busy: boolean; run: Run }) {
  const [host, setHost] = useState(() => getItem('lt_hub_host') ?? '');
  const [port, setPort] = useState(() => (getItem('lt_hub_port') ? String(getHubPort()) : ''));
  const use = () =>
    run(() => {
      setHubHost(host);
      const text = port.trim();
      const n = text === '' ? NaN : Number(text);
      setHubPort(Number.isFinite(n) ? n : HUB_PORT);
    }, NEW_ADDRESS_TEXT);
  return (
    <Section title="Where this app reaches the hub">
      <TextField label="Host" value={host} placeholder="127.0.0.1" onValue={setHost} />
      <TextField
        label="Port"
        inputMode="numeric"
        value={port}
        placeholder={String(HUB_PORT)}
        onValue={setPort}
      />
      <p className="hint">
        Leave this as this computer if the hub runs here. It only affects the direct route on the
        vessel’s own network — from anywhere else the app reaches the hub through the cloud
        regardless.
      </p>
      <Buttons>
        <button type="button" className="btn-secondary" disabled={busy} onClick={use}>
          Use this address
        </button>
      </Buttons>
    </Section>
  );
}
