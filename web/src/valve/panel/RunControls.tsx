// The run controls: Normal Run, wash-down, tank fill and the stop button.
import type { CommandLoading } from '../session/types';
import { NumberField } from '../../ui/NumberField';
import { boundInput } from './valveKeys';
import {
  normalRunButtonText,
  stopButtonText,
  targetTimeText,
  WASH_DOWN_CHOICES,
  washDownButtonText,
} from './statusTexts';

export interface NormalRunCardProps {
  profile: { daily: boolean; hours: number; minutes: number; volume: number };
  volumeUnit: string;
  loading: CommandLoading;
  isWatering: boolean;
  onStart: () => void;
}

export function NormalRunCard({
  profile,
  volumeUnit,
  loading,
  isWatering,
  onStart,
}: NormalRunCardProps) {
  return (
    <section className="glass-card" aria-label="Normal Run Mode">
      <h4 style={{ marginTop: 0 }}>Normal Run Mode</h4>
      <div>
        Configured Target Time: <strong>{targetTimeText(profile)}</strong>
      </div>
      <div>
        Configured Volume Limit: <strong>{`${profile.volume} ${volumeUnit}`}</strong>
      </div>
      <button
        type="button"
        className="btn-primary"
        disabled={loading !== false || isWatering}
        onClick={onStart}
      >
        {normalRunButtonText(loading, isWatering)}
      </button>
    </section>
  );
}

export interface WashDownCardProps {
  minutes: number;
  onMinutes: (minutes: number) => void;
  resume: boolean;
  onResume: (resume: boolean) => void;
  isWatering: boolean;
  inProgress: boolean;
  loading: CommandLoading;
  onStart: () => void;
}

export function WashDownCard(p: WashDownCardProps) {
  // A stored duration outside the choices still shows, so the select never lies.
  const choices = WASH_DOWN_CHOICES.some((c) => c.minutes === p.minutes)
    ? WASH_DOWN_CHOICES
    : [...WASH_DOWN_CHOICES, { minutes: p.minutes, label: `${p.minutes} Minutes` }];
  return (
    <section className="glass-card" aria-label="Wash Down Mode">
      <h4 style={{ marginTop: 0 }}>Wash Down Mode</h4>
      <p style={{ margin: '0 0 8px', color: 'var(--text-secondary)' }}>
        Unlimited water flow for a set duration.
      </p>
      <select
        className="form-input"
        aria-label="Wash down duration"
        value={p.minutes}
        onChange={(e) => p.onMinutes(Number(e.target.value))}
      >
        {choices.map((c) => (
          <option key={c.minutes} value={c.minutes}>
            {c.label}
          </option>
        ))}
      </select>
      <label style={{ display: 'block', margin: '8px 0' }}>
        <input type="checkbox" checked={p.resume} onChange={(e) => p.onResume(e.target.checked)} />{' '}
        Start &apos;Normal Run&apos; when timer expires
      </label>
      <button
        type="button"
        className="btn-primary"
        disabled={p.loading !== false}
        onClick={p.onStart}
      >
        {washDownButtonText(p.isWatering, p.inProgress)}
      </button>
    </section>
  );
}

export interface TankFillCardProps {
  volumeUnit: string;
  volume: number;
  onVolume: (v: number) => void;
  duration: number;
  onDuration: (v: number) => void;
  delayMins: number;
  onDelayMins: (v: number) => void;
  delaySecs: number;
  onDelaySecs: (v: number) => void;
  isWatering: boolean;
  loading: CommandLoading;
  onStart: () => void;
}

export function TankFillCard(p: TankFillCardProps) {
  return (
    <section className="glass-card" aria-label="Fill a Tank / Custom Run Time">
      <h4 style={{ marginTop: 0 }}>Fill a Tank / Custom Run Time</h4>
      <div style={{ display: 'flex', flexWrap: 'wrap', gap: 12, alignItems: 'flex-end' }}>
        <NumberField
          label={`Volume (${p.volumeUnit})`}
          value={p.volume}
          onValue={p.onVolume}
          min={1}
          bound={(v) => boundInput('inputVol', v)}
        />
        <NumberField
          label="Max Duration (Mins)"
          value={p.duration}
          onValue={p.onDuration}
          min={1}
          bound={(v) => boundInput('inputDur', v)}
        />
        <span style={{ display: 'inline-flex', gap: 4, alignItems: 'flex-end' }}>
          <NumberField
            label="Delay Start (Min / Sec)"
            value={p.delayMins}
            onValue={p.onDelayMins}
            min={0}
            bound={(v) => boundInput('delMins', v)}
          />
          <NumberField
            label="Seconds"
            value={p.delaySecs}
            onValue={p.onDelaySecs}
            min={0}
            max={59}
            bound={(v) => boundInput('delSecs', v)}
          />
        </span>
      </div>
      <button
        type="button"
        className="btn-primary"
        style={{ marginTop: 8 }}
        disabled={p.isWatering || p.loading !== false}
        onClick={p.onStart}
      >
        💧 START TANK FILL
      </button>
    </section>
  );
}

export function StopButton({ loading, onStop }: { loading: CommandLoading; onStop: () => void }) {
  return (
    <button
      type="button"
      className="btn-primary btn-danger-glow"
      disabled={loading !== false}
      onClick={onStop}
      style={{ width: '100%' }}
    >
      {stopButtonText(loading)}
    </button>
  );
}
