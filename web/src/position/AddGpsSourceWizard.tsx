// "Add GPS / Location Source": the kind of source, its address and sign-in, a test read with
// exactly what was typed, and the stored `gps_source` record. The sign-in goes to this
// computer's protected store only, never into the record that syncs.
import { useEffect, useRef, useState } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { isNativeShell } from '../bridge/linktapHttp';
import { addDevice } from '../core/VehicleManager';
import type { AddDeviceWizardProps } from '../devices';
import { FieldRow, TextField } from '../ui/FieldRow';
import { ActionRow } from '../ui/Modal';
import { StatusLine } from '../ui/StatusLine';
import { useEscapeKey } from '../ui/useEscapeKey';
import { WizardActions, WizardCard } from '../ui/Wizard';
import { hasComputerLocation, readGpsFix } from './gpsReaders';
import { ModeField, OpenLocationSettingsButton, ScheduleField } from './gpsSourceFields';
import { canListen } from './gpsSmart';
import {
  ADDRESS_REQUIRED_TEXT,
  DEFAULT_POLL_SEC,
  failureText,
  fixAcquiredText,
  formSource,
  newGpsSourceRecord,
  parsePort,
  PORT_RANGE_TEXT,
  type GpsMode,
  type GpsSourceForm,
} from './gpsSourceForm';
import {
  gpsSourceKind,
  setSourceCredentials,
  type GpsSourceKind,
  type GpsSourceKindId,
} from './gpsSources';

export const WIZARD_TITLE = 'Add GPS / Location Source';
export const SOURCE_INTRO_TEXT =
  "Where should this vehicle's position come from? The app reads it and keeps the vehicle's location up to date — on the Dashboard, for other members, and for the upcoming anchor alarm and security zone.";
export const LAN_KIND_REASON =
  'Reading a router on your local network needs the desktop or mobile app.';
export const SOCKET_KIND_REASON = 'NMEA network feeds need the desktop app (raw sockets).';
export const UDP_NOTE =
  'For UDP broadcasts the address is ignored — the app listens on the port below.';
export const CREDENTIALS_NOTE = 'Stored only on this device — never synced or sent to our servers.';
export const LISTEN_NOTE =
  'Positions stream in continuously — movement shows up within seconds (best for anchor watch). Saves and cloud updates are throttled automatically while you sit still.';
export const POLL_NOTE = 'The source is checked on the schedule below.';
export const ADDED_TEXT =
  "The app will keep this vehicle's position updated from it while the app is open, and share it to the cloud for the rest of your crew. Adjust it any time in Settings → Devices → Configuration.";

// The kinds offered here; GL.iNet routers become sources through the router wizard.
const OFFERED: readonly GpsSourceKindId[] = ['phone', 'peplink', 'cradlepoint', 'nmea'];

export interface AddGpsSourceWizardProps extends AddDeviceWizardProps {
  localDeviceHttp?: boolean;
}

type TestOutcome = { ok: boolean; text: string } | null;

// A computer without a location service is not offered as a source at all: nothing could
// ever make it answer.
const offeredKinds = (): readonly GpsSourceKindId[] =>
  hasComputerLocation() ? OFFERED : OFFERED.filter((k) => k !== 'phone');

/** Why a kind cannot be chosen in this build, or null. */
function disabledReason(kind: GpsSourceKind, localDeviceHttp: boolean): string | null {
  if (kind.transport === 'lan' && !localDeviceHttp) return LAN_KIND_REASON;
  if (kind.transport === 'socket' && !isNativeShell()) return SOCKET_KIND_REASON;
  return null;
}

const blankForm = (kind: GpsSourceKind): GpsSourceForm => ({
  kind: kind.kind,
  name: '',
  host: '',
  port: kind.defaultPort === null ? '' : String(kind.defaultPort),
  protocol: 'tcp',
  mode: 'poll',
  pollSec: DEFAULT_POLL_SEC,
});

export function AddGpsSourceWizard({
  onClose,
  localDeviceHttp = canReachLocalNetwork(),
}: AddGpsSourceWizardProps) {
  const [step, setStep] = useState<'source' | 'configure' | 'done'>('source');
  const [form, setForm] = useState<GpsSourceForm>(() => blankForm(gpsSourceKind('phone')));
  const [username, setUsername] = useState('admin');
  const [password, setPassword] = useState('');
  const [testing, setTesting] = useState(false);
  const [outcome, setOutcome] = useState<TestOutcome>(null);
  const [addError, setAddError] = useState<string | null>(null);
  // The test whose answer counts: a test left behind (closed, or the kind changed) is ignored.
  const currentTest = useRef(0);
  useEffect(
    () => () => {
      currentTest.current += 1;
    },
    [],
  );
  useEscapeKey(onClose);

  const kind = gpsSourceKind(form.kind);
  const listens = canListen(kind.kind);
  const mode: GpsMode = listens ? form.mode : 'poll';
  const port = parsePort(form.port);
  const portInvalid = kind.needsHost && port === 'invalid';
  const addressMissing = kind.needsHost && form.host.trim() === '';

  const edit = (patch: Partial<GpsSourceForm>) => {
    setForm((f) => ({ ...f, ...patch }));
    setAddError(null);
  };

  const choose = (chosen: GpsSourceKind) => {
    currentTest.current += 1;
    setTesting(false);
    setOutcome(null);
    setAddError(null);
    setForm((f) => ({
      ...f,
      kind: chosen.kind,
      port: chosen.defaultPort === null ? '' : String(chosen.defaultPort),
    }));
    setStep('configure');
  };

  const credentials = () => ({ username, password });

  const test = () => {
    const run = ++currentTest.current;
    setTesting(true);
    setOutcome(null);
    // The typed sign-in, also when empty: a stored one would test some other source.
    readGpsFix(formSource(form, ''), credentials()).then(
      (fix) => {
        if (run !== currentTest.current) return;
        setOutcome({ ok: true, text: `✓ ${fixAcquiredText(fix)}` });
        setTesting(false);
      },
      (e: unknown) => {
        if (run !== currentTest.current) return;
        setOutcome({ ok: false, text: failureText(e) });
        setTesting(false);
      },
    );
  };

  const add = () => {
    if (addressMissing) {
      setAddError(ADDRESS_REQUIRED_TEXT);
      return;
    }
    if (portInvalid) return;
    const record = newGpsSourceRecord(form);
    if (kind.needsCredentials) setSourceCredentials(record.id, credentials());
    addDevice(record);
    setStep('done');
  };

  if (step === 'source') {
    return (
      <WizardCard title={WIZARD_TITLE}>
        <p>{SOURCE_INTRO_TEXT}</p>
        <div className="stack" style={{ gap: 8 }}>
          {offeredKinds().map((id) => {
            const k = gpsSourceKind(id);
            const reason = disabledReason(k, localDeviceHttp);
            return (
              <button
                key={k.kind}
                type="button"
                className="btn-secondary"
                disabled={reason !== null}
                onClick={() => choose(k)}
                style={{ textAlign: 'left', display: 'flex', gap: 10, alignItems: 'flex-start' }}
              >
                <span style={{ fontSize: 24 }} aria-hidden="true">
                  {k.icon}
                </span>
                <span>
                  <strong>{k.label}</strong>
                  <span className="hint" style={{ display: 'block' }}>
                    {reason ?? k.text}
                  </span>
                </span>
              </button>
            );
          })}
        </div>
        <WizardActions>
          <button type="button" className="btn-secondary" onClick={onClose}>
            Cancel
          </button>
        </WizardActions>
      </WizardCard>
    );
  }

  if (step === 'done') {
    return (
      <WizardCard title={WIZARD_TITLE}>
        <div style={{ fontSize: 40, textAlign: 'center' }} aria-hidden="true">
          ✅
        </div>
        <h4 style={{ fontSize: 20, margin: '8px 0', textAlign: 'center' }}>GPS Source Added!</h4>
        <p>{ADDED_TEXT}</p>
        <WizardActions>
          <button type="button" className="btn-primary" onClick={onClose}>
            Done
          </button>
        </WizardActions>
      </WizardCard>
    );
  }

  return (
    <WizardCard title={WIZARD_TITLE}>
      <div className="row" style={{ alignItems: 'center', gap: 8 }}>
        <span style={{ fontSize: 22 }} aria-hidden="true">
          {kind.icon}
        </span>
        <strong style={{ flex: 1 }}>{kind.label}</strong>
        <button type="button" className="btn-secondary" onClick={() => setStep('source')}>
          ← Change
        </button>
      </div>
      <div className="stack" style={{ gap: 10, marginTop: 12 }}>
        <TextField
          label="Name"
          placeholder={kind.label}
          value={form.name}
          onValue={(v) => edit({ name: v })}
        />
        {kind.needsHost && (
          <>
            <TextField
              label={kind.kind === 'nmea' ? 'Source address' : 'Router address'}
              placeholder={kind.kind === 'nmea' ? 'e.g. 192.168.1.10' : 'e.g. 192.168.1.1'}
              value={form.host}
              onValue={(v) => edit({ host: v })}
            />
            {kind.kind === 'nmea' && form.protocol === 'udp' && <p className="hint">{UDP_NOTE}</p>}
            <TextField
              label="Port"
              inputMode="numeric"
              placeholder={kind.defaultPort === null ? '' : String(kind.defaultPort)}
              value={form.port}
              aria-invalid={portInvalid}
              onValue={(v) => edit({ port: v })}
            />
            {portInvalid && <StatusLine tone="error">{PORT_RANGE_TEXT}</StatusLine>}
          </>
        )}
        {kind.kind === 'nmea' && (
          <FieldRow label="Protocol">
            {(id) => (
              <select
                id={id}
                className="form-input"
                value={form.protocol}
                onChange={(e) => edit({ protocol: e.target.value === 'udp' ? 'udp' : 'tcp' })}
              >
                <option value="tcp">TCP (connect to the source)</option>
                <option value="udp">UDP (listen for broadcasts)</option>
              </select>
            )}
          </FieldRow>
        )}
        {kind.needsCredentials && (
          <>
            <TextField
              label="Router username"
              autoComplete="off"
              value={username}
              onValue={setUsername}
            />
            <TextField
              label="Router password"
              type="password"
              autoComplete="new-password"
              value={password}
              onValue={setPassword}
            />
            <p className="hint">{CREDENTIALS_NOTE}</p>
          </>
        )}
        {listens && (
          <>
            <ModeField mode={mode} onMode={(m) => edit({ mode: m })} />
            <p className="hint">{mode === 'listen' ? LISTEN_NOTE : POLL_NOTE}</p>
          </>
        )}
        <ScheduleField
          mode={mode}
          value={String(form.pollSec)}
          onValue={(v) => edit({ pollSec: Number(v) })}
        />
        <div className="row" style={{ gap: 8, alignItems: 'center', flexWrap: 'wrap' }}>
          <button
            type="button"
            className="btn-secondary"
            disabled={testing || addressMissing || portInvalid}
            onClick={test}
          >
            {testing ? 'Testing…' : '🧪 Test'}
          </button>
          <OpenLocationSettingsButton result={outcome} />
        </div>
        {outcome && (
          <StatusLine tone={outcome.ok ? 'ok' : 'error'}>
            <span data-testid="gps-test-result">{outcome.text}</span>
          </StatusLine>
        )}
        {addError && <StatusLine tone="error">{addError}</StatusLine>}
      </div>
      <WizardActions>
        <ActionRow
          onCancel={onClose}
          confirm={{ label: 'Add Source', onClick: add, disabled: testing }}
        />
      </WizardActions>
    </WizardCard>
  );
}
