// A LinkTap valve's blocks in the settings' device list: where readings come from, the gateway
// address (where the LAN can be reached), the Normal Run profile and the usage history.
import { useMemo } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { emitWindowEvent } from '../core/windowEvents';
import type { DevicePanelProps } from '../devices';
import { GatewayAddressField } from './GatewayAddressField';
import { unitSystem } from './normalRun';
import { loadNormalRunValues, saveNormalRunInput } from './normalRunSettings';
import { NormalRunProfileInputs } from './NormalRunProfileInputs';
import { ReadingSourcesCard } from './ReadingSourcesCard';
import { UsageHistoryCard } from './UsageHistory';
import { valveHistoryId } from './valveHistory';

export function LinkTapSettingsPanel({
  device,
  devices,
  maintenance,
  normalRun,
}: DevicePanelProps) {
  const valves = devices.filter((d) => d.type === 'linktap_valve').length;
  const values = useMemo(() => normalRun ?? loadNormalRunValues(device), [normalRun, device]);
  return (
    <>
      <ReadingSourcesCard multipleValves={valves > 1} />
      {canReachLocalNetwork() && (
        <div className="glass-card" role="group" aria-label="Local Gateway">
          <GatewayAddressField
            deviceId={device.id}
            onRecheck={() => emitWindowEvent('device_recheck', device.id)}
          />
        </div>
      )}
      <NormalRunProfileInputs
        device={device}
        values={values}
        save={maintenance.saveNormalRunInput ?? saveNormalRunInput}
        unit={unitSystem()}
      />
      <UsageHistoryCard deviceId={valveHistoryId(device)} />
    </>
  );
}
