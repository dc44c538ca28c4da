// "Offline alerts": how long the hub or another reporting device may stay quiet before the cloud
// sends an offline alert. The cloud reads the two keys; a change is stored at once.
import { useEffect, useId, useState } from 'react';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import {
  OFFLINE_DEVICE_KEY,
  OFFLINE_HUB_KEY,
  offlineOptions,
  readOfflineMinutes,
} from '../notify/offlineAlerts';

function OfflineSelect({
  storageKey,
  label,
  hint,
}: {
  storageKey: string;
  label: string;
  hint: string;
}) {
  const id = useId();
  const hintId = useId();
  const [minutes, setMinutes] = useState(() => readOfflineMinutes(getItem(storageKey)));
  useEffect(
    () =>
      onWindowEvent('settings_updated', () => setMinutes(readOfflineMinutes(getItem(storageKey)))),
    [storageKey],
  );
  return (
    <div>
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      <select
        id={id}
        className="form-input"
        aria-describedby={hintId}
        value={String(minutes)}
        onChange={(e) => {
          setMinutes(Number(e.target.value));
          setItem(storageKey, e.target.value);
          dispatchSettingsUpdated();
        }}
      >
        {offlineOptions(minutes).map((o) => (
          <option key={o.minutes} value={String(o.minutes)}>
            {o.label}
          </option>
        ))}
      </select>
      <p className="hint" id={hintId}>
        {hint}
      </p>
    </div>
  );
}

export function OfflineAlertSettings() {
  const titleId = useId();
  return (
    <section className="glass-card" aria-labelledby={titleId}>
      <h3 id={titleId}>Offline alerts</h3>
      <p className="hint">
        Devices aboard report at least four times an hour. When one goes quiet longer than the time
        below, you get an offline alert — a silent boat can be a sign of trouble. Battery-powered
        sensors that sleep between events (like the flood sensor) are excluded: silence is how they
        normally live.
      </p>
      <OfflineSelect
        storageKey={OFFLINE_HUB_KEY}
        label="Hub offline"
        hint="Time before you're notified that the vehicle's hub stopped reporting."
      />
      <OfflineSelect
        storageKey={OFFLINE_DEVICE_KEY}
        label="Device offline"
        hint="Time before you're notified that any other reporting device went quiet — the LinkTap gateway, routers, and powered sensors alike."
      />
    </section>
  );
}
