// "Units", "Temperature" and "Time Zone" of the Vehicle tab.
import { useMemo } from 'react';
import { FieldRow } from '../ui/FieldRow';
import { computerTimeZone, type SettingsSnapshot, type TempUnitChoice } from './settingsSnapshot';
import { timeZoneChoices } from './timeZones';

export interface UnitsFieldsProps {
  snapshot: SettingsSnapshot;
  update: (patch: Partial<SettingsSnapshot>) => void;
}

export function UnitsFields({ snapshot, update }: UnitsFieldsProps) {
  // An empty `lt_tz` means the computer's zone: shown as that zone, while the snapshot keeps ""
  // until another zone is picked (an unmatched select would show its first option).
  const shownZone = snapshot.timeZone || computerTimeZone();
  // Some 400 options: kept as the same elements between renders, so a keystroke elsewhere on the
  // page does not rebuild them.
  const zoneOptions = useMemo(
    () =>
      timeZoneChoices(shownZone).map((zone) => (
        <option key={zone} value={zone}>
          {zone}
        </option>
      )),
    [shownZone],
  );
  const matched = snapshot.unitSystem === 'metric' ? '°C' : '°F';
  return (
    <>
      <FieldRow label="Units">
        {(id) => (
          <select
            id={id}
            className="form-input"
            value={snapshot.unitSystem === 'metric' ? 'metric' : 'imperial'}
            onChange={(e) => update({ unitSystem: e.target.value })}
          >
            <option value="metric">Metric (Liters)</option>
            <option value="imperial">Imperial (Gallons)</option>
          </select>
        )}
      </FieldRow>
      <FieldRow label="Temperature">
        {(id) => (
          <select
            id={id}
            className="form-input"
            value={snapshot.tempUnit}
            onChange={(e) => update({ tempUnit: e.target.value as TempUnitChoice })}
          >
            <option value="auto">{`Match units (${matched})`}</option>
            <option value="f">Fahrenheit (°F)</option>
            <option value="c">Celsius (°C)</option>
          </select>
        )}
      </FieldRow>
      <FieldRow label="Time Zone">
        {(id) => (
          <select
            id={id}
            className="form-input"
            value={shownZone}
            onChange={(e) => update({ timeZone: e.target.value })}
          >
            {zoneOptions}
          </select>
        )}
      </FieldRow>
    </>
  );
}
