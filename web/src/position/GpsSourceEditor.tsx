// A position source's panel in the device list: its address, port, mode and schedule as pending
// edits with the list's save row, and the test of the stored source. Saving writes the address
// trimmed, the port as a number (a cleared one, or one not above 0, removes it so the kind's
// default applies again) and the schedule as seconds.
import type { DeviceRecord } from '../core/VehicleManager';
import type { SetDevices } from '../devices';
import { TextField } from '../ui/FieldRow';
import { EditSaveRow, useDeviceEdits, type DeviceEdits } from '../ui/useDeviceEdits';
import { StatusLine } from '../ui/StatusLine';
import { hasComputerLocation, NO_COMPUTER_LOCATION_TEXT } from './gpsReaders';
import { ModeField, OpenLocationSettingsButton, ScheduleField } from './gpsSourceFields';
import { DEFAULT_POLL_SEC, pollSec, PORT_RANGE_TEXT, type GpsMode } from './gpsSourceForm';
import { gpsSourceKind } from './gpsSources';

export const SAVE_NOTE = 'Changes take effect on the next update.';
export const EDITOR_LISTEN_NOTE =
  'Movement shows up within seconds; saves and cloud updates are throttled automatically while stationary. Live NMEA needs the desktop app.';
export const ROUTER_SIGN_IN_NOTE =
  'The router sign-in is stored only on the device that added this source. To poll from a different phone or desktop, remove and re-add the source there.';
export const PHONE_NOTE =
  'Uses the GPS of the device this source was added on — other devices you sign in to see its position but never substitute their own.';

/** A test's outcome as the device list keeps it. */
export interface GpsTestResult {
  ok: boolean;
  text: string;
}

export interface GpsSourceEditorProps {
  device: DeviceRecord;
  setDevices: SetDevices;
  testResult: GpsTestResult | null;
  testing: boolean;
  onTest: () => void;
}

type PortEdit = { clear: true } | { port: number } | 'invalid';

// The editor keeps its own rule for 0 and below (clear); anything else that is no whole port
// is refused rather than stored.
function portEdit(text: string): PortEdit {
  const t = text.trim();
  if (t === '') return { clear: true };
  const n = Number(t);
  if (!Number.isFinite(n)) return 'invalid';
  if (n <= 0) return { clear: true };
  return Number.isInteger(n) && n <= 65535 ? { port: n } : 'invalid';
}

/** The stored form of a source's edited text fields. */
function normalized(record: DeviceRecord): DeviceRecord {
  const out: DeviceRecord = { ...record };
  if (typeof out.gpsHost === 'string') {
    const host = out.gpsHost.trim();
    if (host) out.gpsHost = host;
    else delete out.gpsHost;
  }
  if (typeof out.gpsPort === 'string') {
    const edit = portEdit(out.gpsPort);
    if (edit !== 'invalid' && 'port' in edit) out.gpsPort = edit.port;
    else delete out.gpsPort;
  }
  if (typeof out.gpsPollSec === 'string') out.gpsPollSec = pollSec(Number(out.gpsPollSec));
  return out;
}

export function GpsSourceEditor({
  device,
  setDevices,
  testResult,
  testing,
  onTest,
}: GpsSourceEditorProps) {
  // Every save passes through here, so the record never holds a typed port or schedule text.
  const setNormalized: SetDevices = (update) =>
    setDevices((list) => update(list).map((d) => (d.id === device.id ? normalized(d) : d)));
  const edits = useDeviceEdits(device, setNormalized);
  const kind = gpsSourceKind(device.gpsSource);
  const portInvalid = kind.kind !== 'phone' && portEdit(edits.value('gpsPort')) === 'invalid';
  const guarded: DeviceEdits = {
    ...edits,
    save: () => {
      if (!portInvalid) edits.save();
    },
  };
  const hasMode = kind.kind === 'phone' || kind.kind === 'nmea';
  const mode: GpsMode = hasMode && edits.value('gpsMode') === 'listen' ? 'listen' : 'poll';
  const schedule = edits.value('gpsPollSec') || String(DEFAULT_POLL_SEC);

  return (
    <div className="stack gps-source-editor" style={{ gap: 10 }}>
      <div className="row" style={{ alignItems: 'center', gap: 8, flexWrap: 'wrap' }}>
        <span>
          Source: <strong>{kind.label}</strong>
        </span>
        <button type="button" className="btn-secondary" disabled={testing} onClick={onTest}>
          {testing ? 'Testing…' : '🧪 Test GPS'}
        </button>
        <OpenLocationSettingsButton result={testResult} />
      </div>
      {testResult && (
        <StatusLine tone={testResult.ok ? 'ok' : 'error'}>
          {testResult.ok ? '✓ ' : '⚠️ '}
          {testResult.text}
        </StatusLine>
      )}
      {kind.kind !== 'phone' && (
        <>
          <TextField
            label="Address"
            placeholder="e.g. 192.168.1.1"
            value={edits.value('gpsHost')}
            onValue={(v) => edits.set('gpsHost', v)}
          />
          <TextField
            label="Port"
            inputMode="numeric"
            placeholder="auto"
            aria-invalid={portInvalid}
            value={edits.value('gpsPort')}
            onValue={(v) => edits.set('gpsPort', v)}
          />
          {portInvalid && <StatusLine tone="error">{PORT_RANGE_TEXT}</StatusLine>}
        </>
      )}
      {hasMode && (
        <>
          <ModeField mode={mode} onMode={(m) => edits.set('gpsMode', m)} />
          {mode === 'listen' && <p className="hint">{EDITOR_LISTEN_NOTE}</p>}
        </>
      )}
      <ScheduleField mode={mode} value={schedule} onValue={(v) => edits.set('gpsPollSec', v)} />
      <EditSaveRow edits={guarded} note={SAVE_NOTE} />
      {kind.needsCredentials && <p className="hint">{ROUTER_SIGN_IN_NOTE}</p>}
      {kind.kind === 'phone' &&
        (hasComputerLocation() ? (
          <p className="hint">{PHONE_NOTE}</p>
        ) : (
          <StatusLine tone="error">{`⚠️ ${NO_COMPUTER_LOCATION_TEXT}`}</StatusLine>
        ))}
    </div>
  );
}
