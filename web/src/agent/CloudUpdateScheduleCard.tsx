// The vehicle tab's Cloud Update Schedule: one preset for the whole vehicle, stored here and sent
// to every enrolled router, which applies it at its next check-in.
import { useEffect, useRef, useState } from 'react';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated } from '../core/windowEvents';
import { FieldRow } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import {
  CLOUD_SCHEDULE_PRESETS,
  FASTER_UPDATES_TEXT,
  intervalText,
  presetOf,
  presetOptionText,
  SCHEDULE_KEY,
  scheduleChoice,
  scheduleResultText,
  sendSchedule,
  type SchedulePresetId,
} from './cloudSchedule';
import { ROLE_REFUSED_TEXT, useCanChangeSettings } from './roleGate';

export const SENDING_TEXT = 'Sending…';

export function CloudUpdateScheduleCard({ vid }: { vid: string }) {
  const allowed = useCanChangeSettings();
  const [choice, setChoice] = useState<SchedulePresetId>(() =>
    scheduleChoice(getItem(SCHEDULE_KEY)),
  );
  const [status, setStatus] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const [shownVid, setShownVid] = useState(vid);
  const mounted = useRef(true);

  // Another vehicle: its own stored choice, and no result of the last one's.
  if (shownVid !== vid) {
    setShownVid(vid);
    setChoice(scheduleChoice(getItem(SCHEDULE_KEY)));
    setStatus(null);
  }

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const choose = async (id: SchedulePresetId) => {
    setChoice(id);
    setItem(SCHEDULE_KEY, id);
    dispatchSettingsUpdated();
    setSending(true);
    setStatus(SENDING_TEXT);
    const result = await sendSchedule(vid, id);
    if (!mounted.current) return;
    setSending(false);
    setStatus(scheduleResultText(result));
  };

  const preset = presetOf(choice);
  return (
    <div className="glass-card" role="group" aria-label="Cloud Update Schedule">
      <h3 style={{ margin: '0 0 8px' }}>Cloud Update Schedule</h3>
      <p style={{ margin: '0 0 10px', fontSize: 13, color: 'var(--text-secondary)' }}>
        <strong>Alerts are always sent immediately</strong> — flood, alarms and anchor drag ignore
        this. It sets how often routine status check-ins reach the cloud, and it is a{' '}
        <em>maximum</em>: a battery sensor that wakes hourly still reports hourly, and any device
        set to report less often keeps doing so.
      </p>
      <FieldRow label="Update schedule">
        {(id) => (
          <select
            id={id}
            className="form-input"
            value={choice}
            disabled={!allowed || sending}
            onChange={(e) => void choose(scheduleChoice(e.target.value))}
          >
            {CLOUD_SCHEDULE_PRESETS.map((p) => (
              <option key={p.id} value={p.id}>
                {presetOptionText(p)}
              </option>
            ))}
          </select>
        )}
      </FieldRow>
      <p style={{ margin: '8px 0 0', fontSize: 13 }}>
        This vehicle: {intervalText(preset.seconds)}
      </p>
      {choice === 'often' || choice === 'constant' ? (
        <p style={{ margin: '6px 0 0', fontSize: 13, color: 'var(--accent-orange-text)' }}>
          {FASTER_UPDATES_TEXT}
        </p>
      ) : null}
      {!allowed ? <StatusLine>{ROLE_REFUSED_TEXT}</StatusLine> : null}
      {status !== null ? <StatusLine>{status}</StatusLine> : null}
    </div>
  );
}
