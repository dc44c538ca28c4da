// "Active Vehicle Profile": choose a local vehicle and switch to it, or start a new one.
import { FieldRow } from '../ui/FieldRow';
import type { VehicleChoice } from './vehicleChoices';

export interface VehicleSelectorProps {
  choices: readonly VehicleChoice[];
  activeVid: string;
  selectedVid: string;
  onSelect: (vid: string) => void;
  onSwitch: () => void;
  onNew: () => void;
}

export function VehicleSelector({
  choices,
  activeVid,
  selectedVid,
  onSelect,
  onSwitch,
  onNew,
}: VehicleSelectorProps) {
  return (
    <FieldRow label="Active Vehicle Profile">
      {(id) => (
        <div className="row">
          <select
            id={id}
            className="form-input"
            value={selectedVid}
            onChange={(e) => onSelect(e.target.value)}
            style={{ flex: 1 }}
          >
            {choices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.id === activeVid ? `${c.label} (Active)` : c.label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="btn-secondary"
            disabled={selectedVid === activeVid || selectedVid === ''}
            onClick={onSwitch}
          >
            Switch
          </button>
          <button type="button" className="btn-secondary" onClick={onNew}>
            + New
          </button>
        </div>
      )}
    </FieldRow>
  );
}
