// "When the app opens": which vehicle the app opens at sign-in, kept in the user's profile.
import { useId, useState } from 'react';
import type { DocData } from '../core/docs';
import {
  startupHelp,
  startupModeFields,
  startupModeOf,
  storedStartupVehicle,
  type StartupMode,
} from './startupChoice';
import type { VehicleChoice } from './vehicleChoices';

export interface StartupVehicleCardProps {
  userConfig: DocData | null;
  choices: readonly VehicleChoice[];
  updateUserConfig: (fields: DocData) => Promise<void>;
  /** The demo login, or nobody signed in: nothing can be saved. */
  locked: boolean;
}

export function StartupVehicleCard({
  userConfig,
  choices,
  updateUserConfig,
  locked,
}: StartupVehicleCardProps) {
  const modeId = useId();
  const vehicleId = useId();
  // What is being saved shows at once; the profile's own answer follows.
  const [pending, setPending] = useState<DocData | null>(null);
  const shown = pending ? { ...userConfig, ...pending } : userConfig;
  const mode = startupModeOf(shown);
  const stored = storedStartupVehicle(shown);
  const localIds = choices.map((c) => c.id);
  const chosen = localIds.includes(stored);
  const saving = pending !== null;

  const save = async (fields: DocData) => {
    setPending(fields);
    try {
      await updateUserConfig(fields);
    } catch {
      // Left as the profile has it; the selectors fall back to what it says.
    } finally {
      setPending(null);
    }
  };

  if (choices.length === 0) return null;
  return (
    <div className="glass-card" role="group" aria-label="When the app opens">
      <label className="form-label" htmlFor={modeId}>
        When the app opens
      </label>
      <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', alignItems: 'center' }}>
        <select
          id={modeId}
          className="form-input"
          value={mode}
          disabled={saving || locked}
          onChange={(e) =>
            void save(startupModeFields(e.target.value as StartupMode, stored, localIds))
          }
        >
          <option value="last">Last used vehicle</option>
          <option value="default">A specific vehicle</option>
        </select>
        {mode === 'default' && (
          <select
            id={vehicleId}
            aria-label="Vehicle to open"
            className="form-input"
            value={chosen ? stored : ''}
            disabled={saving || locked}
            onChange={(e) => {
              if (e.target.value) {
                void save({ startupMode: 'default', activeVehicleId: e.target.value });
              }
            }}
          >
            {!chosen && (
              <option value="" disabled>
                Choose a vehicle…
              </option>
            )}
            {choices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.label}
              </option>
            ))}
          </select>
        )}
        {saving && <span style={{ fontSize: 13 }}>Saving…</span>}
      </div>
      <p style={{ margin: '6px 0 0', fontSize: 13, color: 'var(--text-secondary)' }}>
        {startupHelp(mode, chosen)}
      </p>
    </div>
  );
}
