// The hub's detail block in the settings' device list: whether it answers, its name, its
// heartbeat, its credential and its software. Everything goes through the hub client, so the
// panel works on the vehicle's LAN and through the cloud relay alike.
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { nativeErrorText } from '../bridge/nativeErrors';
import { emitWindowEvent } from '../core/windowEvents';
import { getDevices, updateDevice } from '../core/VehicleManager';
import type { DevicePanelProps } from '../devices';
import {
  HEARTBEAT_OPTIONS,
  HubHttpError,
  hubStatusSafe,
  setHubConfig,
  updateHub,
  type HeartbeatOption,
  STATUS_UNKNOWN_TEXT,
  type HubStatusResult,
} from '../hub/hubClient';
import { hubHeartbeatSecs, hubStatusFacts } from '../hub/hubStatusFacts';
import { FieldRow } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import { useSavedFlash } from '../ui/useSavedFlash';

export const HUB_STATUS_REFRESH_MS = 15_000;
export const HUB_AFTER_UPDATE_MS = 8_000;
export const HUB_NOTE_MS = 2_500;

export const NOT_ANSWERING_TEXT = 'The hub is not answering.';
export const STATUS_UNREAD_TEXT = `🟢 Answering · its status is ${STATUS_UNKNOWN_TEXT} (the hub sent none)`;
export const NAME_SAVED_TEXT = 'Name saved.';
export const HEARTBEAT_SAVED_TEXT = 'Heartbeat interval saved.';
export const UPDATE_STARTED_TEXT = 'Update started — the hub is installing it and will restart.';
export const TOO_OLD_TEXT =
  'This hub is running a version too old to update itself remotely — update it from the app on its own computer (Hub Service).';
const HEARTBEAT_HINT =
  'How often the hub reports in. Reporting less often is quieter on a metered uplink; the cloud treats a hub as offline after 45 minutes of silence, which is why the slowest choice is every 15 minutes.';
export const HEARTBEAT_LOCKED_HINT =
  ' Available once the hub is answering — this setting lives on the hub itself.';

type Action = 'name' | 'heartbeat' | 'update';

/** The status line for the last reading; null before the first. */
export function hubStatusText(reading: HubStatusResult | null): string {
  if (reading === null) return 'Checking…';
  if (!reading.reachable)
    return `⚪ Not answering right now — ${reading.error || NOT_ANSWERING_TEXT}`;
  const s = reading.status;
  if (s === null) return STATUS_UNREAD_TEXT;
  const facts = hubStatusFacts(s);
  const line = `🟢 Answering · ${facts.version} on ${facts.platform} · ${facts.reports}`;
  return s.enabled === false ? `${line} (reporting paused)` : line;
}

// The hub's own heartbeat; null while it has not said one.
function heartbeatOf(reading: HubStatusResult | null): number | null {
  return reading?.reachable ? hubHeartbeatSecs(reading.status) : null;
}

/** The choices, with the hub's own value added when it is none of them. */
export function heartbeatChoices(secs: number): readonly HeartbeatOption[] {
  return HEARTBEAT_OPTIONS.some((o) => o.secs === secs)
    ? HEARTBEAT_OPTIONS
    : [...HEARTBEAT_OPTIONS, { secs, label: `Every ${secs} seconds` }];
}

export function HubDevicePanel({
  device,
  setDevices,
}: Pick<DevicePanelProps, 'device' | 'setDevices'>) {
  const recordName = typeof device.name === 'string' ? device.name : '';
  const [reading, setReading] = useState<HubStatusResult | null>(null);
  const [draft, setDraft] = useState(recordName);
  const [busy, setBusy] = useState<Action | null>(null);
  const [confirming, setConfirming] = useState(false);
  const { note, mark } = useSavedFlash(HUB_NOTE_MS);

  // One timer for every re-read; the periodic one skips its read while an action runs.
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const busyRef = useRef(false);
  const mounted = useRef(true);
  const readSeq = useRef(0);

  const refreshRef = useRef<() => Promise<void>>(async () => undefined);

  const schedule = useCallback((ms: number) => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(function fire() {
      if (busyRef.current) {
        timer.current = setTimeout(fire, HUB_STATUS_REFRESH_MS);
        return;
      }
      timer.current = null;
      void refreshRef.current();
    }, ms);
  }, []);

  const refresh = useCallback(async (): Promise<void> => {
    const seq = ++readSeq.current;
    const result = await hubStatusSafe();
    // A read overtaken by a later one, or ending after unmount, changes nothing.
    if (!mounted.current || seq !== readSeq.current) return;
    setReading(result);
    schedule(HUB_STATUS_REFRESH_MS);
  }, [schedule]);
  refreshRef.current = refresh;

  useEffect(() => {
    mounted.current = true;
    void refresh();
    return () => {
      mounted.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [refresh]);

  const run = async (action: Action, work: () => Promise<void>) => {
    busyRef.current = true;
    setBusy(action);
    try {
      await work();
    } catch (e) {
      if (mounted.current) mark({ text: nativeErrorText(e), tone: 'error' });
    } finally {
      busyRef.current = false;
      if (mounted.current) setBusy(null);
    }
  };

  const answered = reading?.reachable === true;
  const name = draft.trim();
  const canSave = busy === null && name !== '' && name !== recordName;

  const saveName = () => {
    if (!canSave) return;
    void run('name', async () => {
      if (answered) await setHubConfig({ name });
      // The store writes the record and announces the change; the list then shows it.
      updateDevice(device.id, { name });
      setDevices(() => getDevices());
      mark({ text: NAME_SAVED_TEXT, tone: 'ok' });
      void refresh();
    });
  };

  const onNameKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') saveName();
  };

  const heartbeat = heartbeatOf(reading);
  const setHeartbeat = (secs: number) => {
    void run('heartbeat', async () => {
      await setHubConfig({ heartbeatSecs: secs });
      mark({ text: HEARTBEAT_SAVED_TEXT, tone: 'ok' });
      void refresh();
    });
  };

  const sendUpdate = () => {
    void run('update', async () => {
      try {
        await updateHub();
      } catch (e) {
        // Told by the answer's status: the client's 404 text is shared by every call.
        if (e instanceof HubHttpError && e.status === 404) {
          mark({ text: TOO_OLD_TEXT, tone: 'error' });
          return;
        }
        throw e;
      } finally {
        if (mounted.current) setConfirming(false);
      }
      mark({ text: UPDATE_STARTED_TEXT, tone: 'ok' });
      schedule(HUB_AFTER_UPDATE_MS);
    });
  };

  const update = reading?.reachable ? reading.status?.updateAvailable : undefined;

  return (
    <div className="glass-card stack" role="group" aria-label="Hub">
      <div>
        <h3 style={{ margin: 0 }}>🖥️ Hub</h3>
        <p className="hint">
          The computer that carries this vehicle’s local work — gateway telemetry, local control and
          cloud reporting — even when nobody has the app open.
        </p>
        <StatusLine>{hubStatusText(reading)}</StatusLine>
        {typeof update === 'string' && update !== '' && (
          <StatusLine>{`⬆ Update available: v${update} — use “Update hub” below.`}</StatusLine>
        )}
      </div>

      <FieldRow label="Hub name (how it appears in Connectivity)">
        {(id) => (
          <div className="row">
            <input
              id={id}
              className="form-input"
              value={draft}
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={onNameKey}
            />
            <button type="button" className="btn-secondary" disabled={!canSave} onClick={saveName}>
              Save
            </button>
          </div>
        )}
      </FieldRow>

      <FieldRow label="Heartbeat interval">
        {(id) => (
          <>
            <select
              id={id}
              className="form-input"
              value={heartbeat ?? ''}
              disabled={!answered || busy !== null}
              onChange={(e) => e.target.value !== '' && setHeartbeat(Number(e.target.value))}
            >
              {heartbeat === null && (
                <option value="" disabled>
                  Unknown
                </option>
              )}
              {(heartbeat === null ? HEARTBEAT_OPTIONS : heartbeatChoices(heartbeat)).map((o) => (
                <option key={o.secs} value={o.secs}>
                  {o.label}
                </option>
              ))}
            </select>
            <p className="hint">
              {HEARTBEAT_HINT}
              {answered ? '' : HEARTBEAT_LOCKED_HINT}
            </p>
          </>
        )}
      </FieldRow>

      <div>
        <div className="form-label">Hub credential</div>
        <p className="hint">
          The hub holds its own cloud credential and never hands it out — not to this screen, and
          not to any app. Re-issuing or revoking it lives on the Hub Service page.
        </p>
      </div>

      <div>
        <div className="form-label">Software</div>
        {confirming ? (
          <div role="group" aria-label="Update hub">
            <p>
              The hub installs the newest signed version and restarts. If it won’t start, the hub
              puts the previous one back by itself.
            </p>
            <div className="row">
              <button
                type="button"
                className="btn-primary"
                disabled={busy !== null}
                onClick={sendUpdate}
              >
                {busy === 'update' ? 'Sending…' : 'Update hub'}
              </button>
              <button
                type="button"
                className="btn-secondary"
                disabled={busy === 'update'}
                onClick={() => setConfirming(false)}
              >
                Cancel
              </button>
            </div>
          </div>
        ) : (
          <button
            type="button"
            className="btn-secondary"
            disabled={busy !== null}
            onClick={() => setConfirming(true)}
          >
            Update hub…
          </button>
        )}
        <p className="hint">
          Installs the newest signed hub software and restarts it. If the new version won’t start,
          the hub puts the previous one back by itself.
        </p>
      </div>

      {note && <StatusLine tone={note.tone}>{note.text}</StatusLine>}

      <div className="row">
        <button
          type="button"
          className="btn-secondary"
          onClick={() => emitWindowEvent('navigate_view', 'hub')}
        >
          Hub Service (install, start, sign) →
        </button>
      </div>
    </div>
  );
}
