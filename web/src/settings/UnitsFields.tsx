// "Units", "Temperature" and "Time Zone" of the Vehicle tab.
import { useId, useMemo } from 'react';
import type { SettingsSnapshot, TempUnitChoice } from './settingsSnapshot';
import { timeZoneChoices } from './timeZones';

export interface UnitsFieldsProps {
  snapshot: SettingsSnapshot;
  update: (patch: Partial<SettingsSnapshot>) => void;
}

export function UnitsFields({ snapshot, update }: UnitsFieldsProps) {
  const unitsId = useId();
  const tempId = useId();
  const zoneId = useId();
  // Some 400 options: kept as the same elements between renders, so a keystroke elsewhere on the
  // page does not rebuild them.
  const zoneOptions = useMemo(
    () =>
      timeZoneChoices(snapshot.timeZone).map((zone) => (
        <option key={zone} value={zone}>
          {zone}
        </option>
      )),
    [snapshot.timeZone],
  );
  const matched = snapshot.unitSystem === 'metric' ? '°C' : '°F';
  return (
    <>
      <div>
        <label className="form-label" htmlFor={unitsId}>
          Units
        </label>
        <select
          id={unitsId}
          className="form-input"
          value={snapshot.unitSystem === 'metric' ? 'metric' : 'imperial'}
          onChange={(e) => update({ unitSystem: e.target.value })}
        >
          <option value="metric">Metric (Liters)</option>
          <option value="imperial">Imperial (Gallons)</option>
        </select>
      </div>
      <div>
        <label className="form-label" htmlFor={tempId}>
          Temperature
        </label>
        <select
          id={tempId}
          className="form-input"
          value={snapshot.tempUnit}
          onChange={(e) => update({ tempUnit: e.target.value as TempUnitChoice })}
        >
          <option value="auto">{`Match units (${matched})`}</option>
          <option value="f">Fahrenheit (°F)</option>
          <option value="c">Celsius (°C)</option>
        </select>
      </div>
      <div>
        <label className="form-label" htmlFor={zoneId}>
          Time Zone
        </label>
        <select
          id={zoneId}
          className="form-input"
          value={snapshot.timeZone}
          onChange={(e) => update({ timeZone: e.target.value })}
        >
          {zoneOptions}
        </select>
      </div>
    </>
  );
}
