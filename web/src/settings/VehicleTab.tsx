// The Vehicle tab, top to bottom, then the Danger Zone.
import type { CloudOptions } from '../core/cloudApi';
import type { DocData } from '../core/docs';
import type { DeviceRecord } from '../core/VehicleManager';
import { AdvancedVehicleSettings } from './AdvancedVehicleSettings';
import { DangerZone } from './DangerZone';
import { DevicePasswordField } from './DevicePasswordField';
import type { PasswordChangeResult } from './settingsHandlers';
import type { SettingsSnapshot } from './settingsSnapshot';
import { slots } from './slots';
import { StartupVehicleCard } from './StartupVehicleCard';
import { UnitsFields } from './UnitsFields';
import type { VehicleChoice } from './vehicleChoices';
import { VehicleSelector } from './VehicleSelector';
import { VehicleWifiCard } from './VehicleWifiCard';
import { VesselNicknameField } from './VesselNicknameField';

export interface VehicleTabProps {
  snapshot: SettingsSnapshot;
  update: (patch: Partial<SettingsSnapshot>) => void;
  choices: VehicleChoice[];
  activeVid: string;
  selectedVid: string;
  onSelect: (vid: string) => void;
  onSwitch: () => void;
  onNewVehicle: () => void;
  onDeleteVehicle: () => void;
  devices: readonly DeviceRecord[];
  canEditPassword: boolean;
  onChangePassword: (password: string) => Promise<PasswordChangeResult>;
  userConfig: DocData | null;
  updateUserConfig: (fields: DocData) => Promise<void>;
  startupLocked: boolean;
  cloud?: CloudOptions;
}

export function VehicleTab(props: VehicleTabProps) {
  const { snapshot, update, choices, activeVid } = props;
  return (
    <div className="stack">
      <div className="glass-card" style={{ display: 'flex', flexDirection: 'column', gap: 14 }}>
        <VehicleSelector
          choices={choices}
          activeVid={activeVid}
          selectedVid={props.selectedVid}
          onSelect={props.onSelect}
          onSwitch={props.onSwitch}
          onNew={props.onNewVehicle}
        />
        <VesselNicknameField
          value={snapshot.vesselNickname}
          onChange={(vesselNickname) => update({ vesselNickname })}
        />
        <UnitsFields snapshot={snapshot} update={update} />
        <AdvancedVehicleSettings>
          <DevicePasswordField
            value={snapshot.shellyLocalPassword}
            canEdit={props.canEditPassword}
            onChange={props.onChangePassword}
          />
          <slots.CloudUpdateSchedule vid={activeVid} />
          <p style={{ margin: 0, fontSize: 13, color: 'var(--text-secondary)' }}>
            Set on your Shelly devices during setup and used for secure local access. Shared across
            this vehicle&apos;s devices. Changing it here pushes the new password to every Shelly
            device on this vehicle.
          </p>
          <VehicleWifiCard vid={activeVid} devices={props.devices} cloud={props.cloud} />
        </AdvancedVehicleSettings>
      </div>
      <StartupVehicleCard
        userConfig={props.userConfig}
        choices={choices}
        updateUserConfig={props.updateUserConfig}
        locked={props.startupLocked}
      />
      <slots.HubCard />
      <DangerZone vehicleCount={choices.length} onDelete={props.onDeleteVehicle} />
    </div>
  );
}
