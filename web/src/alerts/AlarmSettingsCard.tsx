// "Alarms on this device": how this computer sounds local alarms. The alarm hook reads the same
// profile keys (alarms/alarmSettings.ts), so a choice here applies to the next alarm.
import { useId } from 'react';
import type { SnapshotSlotProps } from '../settings';

export const ALARM_SOUNDS = Object.freeze([
  { value: 'siren', label: '🚨 Siren (Loud)' },
  { value: 'beep', label: '⚠️ Beep (Standard)' },
  { value: 'off', label: '🔇 Silent' },
]);

export const ALARM_REPEATS = Object.freeze([
  { value: 'once', label: 'Once' },
  { value: '5', label: 'Every 5 Seconds' },
  { value: '15', label: 'Every 15 Seconds' },
  { value: '30', label: 'Every 30 Seconds' },
  { value: '60', label: 'Every 60 Seconds' },
]);

export function volumePercent(volume: number): string {
  return `${Math.round(volume * 100)}%`;
}

export function AlarmSettingsCard({ snapshot, update }: SnapshotSlotProps) {
  const titleId = useId();
  const switchId = useId();
  const soundId = useId();
  const repeatId = useId();
  const volumeId = useId();
  const enabled = snapshot.notificationsEnabled;
  return (
    <section className="glass-card" aria-labelledby={titleId}>
      <div className="row" style={{ alignItems: 'center', gap: 10 }}>
        <h3 id={titleId} style={{ margin: 0, flex: 1 }}>
          <label htmlFor={switchId}>Alarms on this device</label>
        </h3>
        <input
          id={switchId}
          type="checkbox"
          role="switch"
          checked={enabled}
          onChange={(e) => update({ notificationsEnabled: e.target.checked })}
        />
        <span style={{ fontWeight: 700 }}>{enabled ? 'ENABLED' : 'DISABLED'}</span>
      </div>
      <p className="hint">
        Sound played by this phone or computer while the app is open. Which alerts reach you — here
        or anywhere else — is set under “Who gets alerted”.
      </p>
      <label style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
        <input
          type="checkbox"
          checked={snapshot.alertOffline}
          onChange={(e) => update({ alertOffline: e.target.checked })}
        />
        Warn me when a device stops responding while I&apos;m watching
      </label>
      <label className="form-label" htmlFor={soundId}>
        Warning Alarm Sound
      </label>
      <select
        id={soundId}
        className="form-input"
        value={snapshot.alarmSound}
        onChange={(e) => update({ alarmSound: e.target.value })}
      >
        {ALARM_SOUNDS.map((s) => (
          <option key={s.value} value={s.value}>
            {s.label}
          </option>
        ))}
      </select>
      <label className="form-label" htmlFor={repeatId}>
        Alarm Repeat
      </label>
      <select
        id={repeatId}
        className="form-input"
        value={snapshot.alarmRepeatInterval}
        onChange={(e) => update({ alarmRepeatInterval: e.target.value })}
      >
        {ALARM_REPEATS.map((r) => (
          <option key={r.value} value={r.value}>
            {r.label}
          </option>
        ))}
      </select>
      <label className="form-label" htmlFor={volumeId}>
        Alarm Volume
      </label>
      <div className="row" style={{ alignItems: 'center', gap: 10 }}>
        <input
          id={volumeId}
          type="range"
          min={0.1}
          max={1}
          step={0.1}
          value={snapshot.alarmVolume}
          onChange={(e) => {
            const v = Number(e.target.value);
            // The slider's steps are tenths; the sum of float steps is not.
            if (Number.isFinite(v)) update({ alarmVolume: Math.round(v * 10) / 10 });
          }}
          style={{ flex: 1 }}
        />
        <output htmlFor={volumeId}>{volumePercent(snapshot.alarmVolume)}</output>
      </div>
    </section>
  );
}
