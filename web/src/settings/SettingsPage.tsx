// The Settings page: five tabs over the bound settings snapshot, the confirmations that
// vehicles and devices need, and the places where other features plug in (./slots).
import { useEffect, useState } from 'react';
import { isDemoEmail } from '../account';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import type { CloudOptions } from '../core/cloudApi';
import { hasPermission } from '../core/configSync';
import { getDocument } from '../core/docs';
import { useCloudConfig } from '../core/useCloudConfig';
import { getDevices, switchVehicle, type DeviceRecord } from '../core/VehicleManager';
import type { AddDeviceWizards, DeviceMaintenanceHandlers, ExpandedNormalRun } from '../devices';
import type { SetShellyPassword } from '../shelly';
import { AddVehicleDialog } from './AddVehicleDialog';
import { CrewTab } from './CrewTab';
import { DeleteVehicleDialog } from './DeleteVehicleDialog';
import { DevicesTab } from './DevicesTab';
import { NotificationsTab } from './NotificationsTab';
import { RemoveDeviceDialog } from './RemoveDeviceDialog';
import {
  changeDevicePassword,
  createVehicle,
  deleteVehicleEverywhere,
  removeDeviceWithCleanup,
  type CloudVehicleDoc,
} from './settingsHandlers';
import { DEFAULT_TAB, SETTINGS_TABS, type SettingsTab } from './settingsTabs';
import { slots } from './slots';
import { RedDot, TabButtons } from './TabButtons';
import { useMyRole } from '../core/useMyRole';
import { useSettingsBinding } from './useSettingsBinding';
import { vehicleChoices } from './vehicleChoices';
import { VehicleTab } from './VehicleTab';

/** The signed-in user as the page needs it. */
export interface SettingsUser {
  uid: string;
  email: string | null;
}

export interface SettingsPageProps {
  user: SettingsUser | null;
  /** The tab the app root asks for; the page follows it when it changes. */
  tab?: SettingsTab;
  onTab?: (tab: SettingsTab) => void;
  /** Replaces the cloud API's token source, fetch or base (tests). */
  cloud?: CloudOptions;
  /** Replaces the Shelly RPC used to roll a new Device Password out. */
  setShellyPassword?: SetShellyPassword;
  /** Replaces the add-device wizards' launch points. */
  wizards?: AddDeviceWizards;
  /** Whether this build can reach devices on the local network. */
  localNetwork?: boolean;
}

interface Removal {
  device: DeviceRecord;
  reset: boolean;
  busy: boolean;
}

export function SettingsPage({
  user,
  tab,
  onTab,
  cloud,
  setShellyPassword,
  wizards = slots.ADD_DEVICE_WIZARDS,
  localNetwork = canReachLocalNetwork(),
}: SettingsPageProps) {
  const binding = useSettingsBinding();
  const { snapshot, update, vehicles, activeVid, selectedVid, devices } = binding;
  const myRole = useMyRole();
  const { userConfig, cloudVehicles, updateUserConfig } = useCloudConfig(null);

  const [current, setCurrent] = useState<SettingsTab>(tab ?? DEFAULT_TAB);
  const [askedTab, setAskedTab] = useState(tab);
  if (tab !== askedTab) {
    setAskedTab(tab);
    if (tab) setCurrent(tab);
  }
  const choose = (next: SettingsTab) => {
    setCurrent(next);
    onTab?.(next);
  };

  // A pending hub deep link opens that device's panel, once.
  const [expandedId, setExpandedId] = useState<string | null>(() => {
    const hub = slots.takePendingHub();
    return hub && getDevices().some((d) => d.id === hub) ? hub : null;
  });
  const [latestVersion, setLatestVersion] = useState<string | null>(null);
  const [addingVehicle, setAddingVehicle] = useState(false);
  const [deleting, setDeleting] = useState<{ understood: boolean } | null>(null);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [normalRun, setNormalRun] = useState<ExpandedNormalRun | null>(null);

  useEffect(() => {
    let live = true;
    slots.migrateNormalRuns();
    void slots
      .fetchLatestVersion()
      .then((v) => {
        if (live) setLatestVersion(v);
      })
      .catch(() => undefined);
    slots.runUpdateCheck();
    return () => {
      live = false;
    };
  }, []);

  const choices = vehicleChoices(vehicles, activeVid, snapshot.vesselNickname);

  const toggleDevice = (id: string) => {
    if (expandedId === id) {
      setExpandedId(null);
      return;
    }
    setExpandedId(id);
    const device = devices.find((d) => d.id === id);
    if (device?.type === 'linktap_valve') {
      const values = slots.loadNormalRun(device);
      if (values) setNormalRun({ deviceId: id, values });
    }
  };

  // The slot's save, keeping the open row's values to what was saved.
  const saveNormalRun = slots.DEVICE_MAINTENANCE.saveNormalRunInput;
  const maintenance: DeviceMaintenanceHandlers = {
    ...slots.DEVICE_MAINTENANCE,
    saveNormalRunInput: saveNormalRun
      ? (device, input, value) => {
          const values = saveNormalRun(device, input, value);
          setNormalRun({ deviceId: device.id, values });
          return values;
        }
      : undefined,
  };

  const switchToSelected = () => {
    try {
      switchVehicle(selectedVid);
    } catch {
      // The vehicle went away meanwhile; the selector follows the next reload.
    }
  };

  const confirmRemoval = async () => {
    if (!removal) return;
    const { device, reset } = removal;
    setRemoval({ ...removal, busy: true });
    await removeDeviceWithCleanup({ device, reset, localNetwork, vid: activeVid });
    binding.reloadDevices();
    setExpandedId((id) => (id === device.id ? null : id));
    setRemoval(null);
  };

  const confirmDelete = async () => {
    const vid = activeVid;
    const uid = user?.uid ?? null;
    setDeleting(null);
    let doc: CloudVehicleDoc | null = cloudVehicles.find((v) => v.id === vid) ?? null;
    if (!doc && uid) doc = await getDocument(['vehicles', vid]).catch(() => null);
    await deleteVehicleEverywhere(vid, uid, doc);
  };

  const changePassword = async (password: string) => {
    const result = await changeDevicePassword(activeVid, password, snapshot.shellyLocalPassword, {
      setShellyPassword,
      cloud,
    });
    update({ shellyLocalPassword: password });
    return result;
  };

  const supportDot =
    latestVersion !== null && slots.isNewerThanRunning(latestVersion) ? (
      <RedDot label="Update available" />
    ) : null;

  return (
    <div className="stack">
      <TabButtons
        tabs={SETTINGS_TABS}
        current={current}
        onChoose={choose}
        label="Settings"
        badge={{ updates: supportDot }}
      />
      {current === 'vehicle' && (
        <VehicleTab
          snapshot={snapshot}
          update={update}
          choices={choices}
          activeVid={activeVid}
          selectedVid={selectedVid}
          onSelect={binding.setSelectedVid}
          onSwitch={switchToSelected}
          onNewVehicle={() => setAddingVehicle(true)}
          onDeleteVehicle={() => setDeleting({ understood: false })}
          devices={devices}
          canEditPassword={hasPermission(myRole, 'change_secrets')}
          onChangePassword={changePassword}
          userConfig={userConfig}
          updateUserConfig={updateUserConfig}
          startupLocked={!user || isDemoEmail(user.email)}
          cloud={cloud}
        />
      )}
      {current === 'devices' && (
        <DevicesTab
          snapshot={snapshot}
          update={update}
          devices={devices}
          setDevices={binding.setDevices}
          reloadDevices={binding.reloadDevices}
          expandedId={expandedId}
          onToggle={toggleDevice}
          onRemove={(device) => setRemoval({ device, reset: false, busy: false })}
          maintenance={maintenance}
          normalRun={normalRun}
          wizards={wizards}
          localNetwork={localNetwork}
        />
      )}
      {current === 'notifications' && <NotificationsTab snapshot={snapshot} update={update} />}
      {current === 'crew' && (
        <CrewTab vid={activeVid} user={user} cloudVehicles={cloudVehicles} activeTab={current} />
      )}
      {current === 'updates' && <slots.SupportTab latestVersion={latestVersion} user={user} />}

      {addingVehicle && (
        <AddVehicleDialog
          onCancel={() => setAddingVehicle(false)}
          onCreate={(name) => {
            createVehicle(name);
            setAddingVehicle(false);
          }}
        />
      )}
      {deleting && (
        <DeleteVehicleDialog
          name={snapshot.vesselNickname}
          understood={deleting.understood}
          onUnderstood={(understood) => setDeleting({ understood })}
          onCancel={() => setDeleting(null)}
          onDelete={() => void confirmDelete()}
        />
      )}
      {removal && (
        <RemoveDeviceDialog
          device={removal.device}
          reset={removal.reset}
          onReset={(reset) => setRemoval({ ...removal, reset })}
          localNetwork={localNetwork}
          busy={removal.busy}
          onCancel={() => setRemoval(null)}
          onRemove={() => void confirmRemoval()}
        />
      )}
    </div>
  );
}
