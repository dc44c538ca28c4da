// "Where readings come from": the two shared reading roads of the vehicle's LinkTap valves,
// once per valve row in the settings' device list.
import { useEffect, useId, useState } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';

export const SHARED_SOURCES_TEXT =
  'These settings are shared by every LinkTap valve on this vehicle — changing them here changes them for all of them.';
export const NO_GATEWAY_HINT = 'Set a Local Gateway IP below first';

interface Sources {
  local: boolean;
  cloud: boolean;
  hasGateway: boolean;
}

function readSources(): Sources {
  return {
    local: getItem('lt_is_local_polling') === 'true',
    cloud: getItem('lt_is_cloud_polling') === 'true',
    hasGateway: (getItem('lt_gateway_ip') ?? '').trim() !== '',
  };
}

function store(key: string, on: boolean): void {
  setItem(key, on ? 'true' : 'false');
  dispatchSettingsUpdated();
}

export function ReadingSourcesCard({ multipleValves }: { multipleValves: boolean }) {
  const [sources, setSources] = useState(readSources);
  useEffect(() => onWindowEvent('settings_updated', () => setSources(readSources())), []);
  const localId = useId();
  const cloudId = useId();
  const hintId = useId();
  return (
    <div className="glass-card" role="group" aria-label="Where readings come from">
      <h4 style={{ marginTop: 0 }}>Where readings come from</h4>
      <p>
        Berthlark talks to your gateway directly on the boat&apos;s network. No LinkTap account or
        password is needed.
      </p>
      {multipleValves && <p style={{ color: 'var(--text-secondary)' }}>{SHARED_SOURCES_TEXT}</p>}
      {canReachLocalNetwork() && (
        <div>
          <input
            id={localId}
            type="checkbox"
            checked={sources.local}
            disabled={!sources.hasGateway}
            aria-describedby={sources.hasGateway ? undefined : hintId}
            onChange={(e) => store('lt_is_local_polling', e.target.checked)}
          />{' '}
          <label htmlFor={localId}>
            Read the gateway directly when on the boat&apos;s network (fastest, and the only live
            flow data)
          </label>
          {!sources.hasGateway && (
            <div id={hintId} style={{ fontSize: 12, color: 'var(--text-muted)' }}>
              {NO_GATEWAY_HINT}
            </div>
          )}
        </div>
      )}
      <div>
        <input
          id={cloudId}
          type="checkbox"
          checked={sources.cloud}
          onChange={(e) => store('lt_is_cloud_polling', e.target.checked)}
        />{' '}
        <label htmlFor={cloudId}>
          Use Berthlark&apos;s cloud readings when away from the boat&apos;s network
        </label>
      </div>
      <p className="hint">
        Away from the boat&apos;s network, controlling the valve needs a hub aboard. Without one you
        can still see its state, but not open or close it.
      </p>
    </div>
  );
}
