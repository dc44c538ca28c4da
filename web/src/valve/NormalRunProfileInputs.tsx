// The "Normal Run Profile" inputs of a valve's settings row. Every input saves at once through
// the profile save; the volume waits for "Apply" (or Enter).
import { useId, useState } from 'react';
import type { DeviceRecord } from '../core/VehicleManager';
import { hasRunTime } from './normalRun';
import type { NormalRunValues, SaveNormalRunInput } from './normalRunSettings';
import { MIN_RUN_TEXT } from './session/types';
import { NumberField } from '../ui/NumberField';
import { volumeUnitLabel, type UnitSystem } from './panel/units';

export const NOT_SAVED_TEXT = 'Not saved yet — press Apply.';

const clampInt = (min: number, max: number) => (v: number) =>
  Math.min(max, Math.max(min, Math.floor(v)));

export interface NormalRunProfileInputsProps {
  device: DeviceRecord;
  values: NormalRunValues;
  save: SaveNormalRunInput;
  unit: UnitSystem;
}

export function NormalRunProfileInputs({
  device,
  values,
  save,
  unit,
}: NormalRunProfileInputsProps) {
  // The values last loaded or saved; new values from the page replace them.
  const [given, setGiven] = useState(values);
  const [saved, setSaved] = useState(values);
  if (given !== values) {
    setGiven(values);
    setSaved(values);
  }
  const { profile, autoRestart } = saved;
  const [volumeDraft, setVolumeDraft] = useState(String(profile.volume));
  const [draftOf, setDraftOf] = useState(profile.volume);
  if (draftOf !== profile.volume) {
    setDraftOf(profile.volume);
    setVolumeDraft(String(profile.volume));
  }
  // Set while the last change would have left the profile without run time (not saved).
  const [noRunTime, setNoRunTime] = useState(false);
  const saveRunTime = (input: 'hours' | 'minutes' | 'daily', value: number | boolean) => {
    if (!hasRunTime({ ...profile, [input]: value })) {
      setNoRunTime(true);
      return;
    }
    setNoRunTime(false);
    setSaved(save(device, input, value as never));
  };
  const dailyId = useId();
  const volumeId = useId();
  const restartId = useId();

  const typed = volumeDraft.trim() === '' ? Number.NaN : Number(volumeDraft);
  const canApply = Number.isFinite(typed) && typed !== profile.volume;
  const apply = () => {
    if (canApply) setSaved(save(device, 'volume', typed));
  };

  return (
    <div className="glass-card" role="group" aria-label="Normal Run Profile">
      <h4 style={{ marginTop: 0 }}>Normal Run Profile</h4>
      <div style={{ display: 'flex', alignItems: 'flex-end', gap: 8, flexWrap: 'wrap' }}>
        <span className="form-label">Duration</span>
        <NumberField
          label="hrs"
          value={profile.hours}
          min={0}
          max={23}
          bound={clampInt(0, 23)}
          disabled={profile.daily}
          onValue={(v) => saveRunTime('hours', v)}
        />
        <NumberField
          label="mins"
          value={profile.minutes}
          min={0}
          max={59}
          bound={clampInt(0, 59)}
          disabled={profile.daily}
          onValue={(v) => saveRunTime('minutes', v)}
        />
      </div>
      {noRunTime && (
        <div role="alert" style={{ fontSize: 12, color: 'var(--accent-orange-text)' }}>
          {MIN_RUN_TEXT}
        </div>
      )}
      <div>
        <input
          id={dailyId}
          type="checkbox"
          checked={profile.daily}
          onChange={(e) => saveRunTime('daily', e.target.checked)}
        />{' '}
        <label htmlFor={dailyId}>Daily (run once per day)</label>
      </div>
      <div>
        <label htmlFor={volumeId} className="form-label">
          {`Volume Limit (${volumeUnitLabel(unit)})`}
        </label>
        <input
          id={volumeId}
          className="form-input"
          type="number"
          value={volumeDraft}
          onChange={(e) => setVolumeDraft(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') apply();
          }}
        />{' '}
        <button type="button" className="btn-secondary" disabled={!canApply} onClick={apply}>
          Apply
        </button>
        {canApply && (
          <div style={{ fontSize: 12, color: 'var(--accent-orange-text)' }}>{NOT_SAVED_TEXT}</div>
        )}
      </div>
      <div>
        <input
          id={restartId}
          type="checkbox"
          checked={autoRestart}
          onChange={(e) => setSaved(save(device, 'autoRestart', e.target.checked))}
        />{' '}
        <label htmlFor={restartId}>Auto-restart profile automatically when time expires</label>
      </div>
    </div>
  );
}
