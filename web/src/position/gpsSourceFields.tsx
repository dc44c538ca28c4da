// The fields and buttons the Add GPS wizard and the source editor both show.
import { FieldRow } from '../ui/FieldRow';
import {
  canOpenOsLocationSettings,
  isPermissionDeniedMessage,
  openOsLocationSettings,
} from './gpsReaders';
import { MODE_LABELS, SCHEDULE_CHOICES, scheduleLabel, type GpsMode } from './gpsSourceForm';

/** "Update mode": polling on the schedule, or listening for the source's sentences. */
export function ModeField({ mode, onMode }: { mode: GpsMode; onMode: (mode: GpsMode) => void }) {
  return (
    <FieldRow label="Update mode">
      {(id) => (
        <select
          id={id}
          className="form-input"
          value={mode}
          onChange={(e) => onMode(e.target.value === 'listen' ? 'listen' : 'poll')}
        >
          <option value="poll">{MODE_LABELS.poll}</option>
          <option value="listen">{MODE_LABELS.listen}</option>
        </select>
      )}
    </FieldRow>
  );
}

/**
 * How often the source is read (or, listening, how often the cloud hears of it): a stored
 * schedule that is none of the choices stays as it is, offered beside them.
 */
export function ScheduleField({
  mode,
  value,
  onValue,
}: {
  mode: GpsMode;
  value: string;
  onValue: (sec: string) => void;
}) {
  return (
    <FieldRow label={scheduleLabel(mode)}>
      {(id) => (
        <select
          id={id}
          className="form-input"
          value={value}
          onChange={(e) => onValue(e.target.value)}
        >
          {!SCHEDULE_CHOICES.some((c) => String(c.sec) === value) && (
            <option value={value}>{value} seconds</option>
          )}
          {SCHEDULE_CHOICES.map((c) => (
            <option key={c.sec} value={String(c.sec)}>
              {c.label}
            </option>
          ))}
        </select>
      )}
    </FieldRow>
  );
}

/** After a test the system refused for want of location permission: the way to grant it. */
export function OpenLocationSettingsButton({
  result,
}: {
  result: { ok: boolean; text: string } | null;
}) {
  const denied =
    result !== null &&
    !result.ok &&
    isPermissionDeniedMessage(result.text) &&
    canOpenOsLocationSettings();
  if (!denied) return null;
  return (
    <button
      type="button"
      className="btn-secondary"
      onClick={() => void openOsLocationSettings().catch(() => undefined)}
    >
      🔓 Open Location Settings
    </button>
  );
}
