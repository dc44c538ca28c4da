// What the features put into the Settings page's slots. The page is loaded together with this
// module (./settingsView.ts), so the slots are filled before it first renders.
import { lazy } from 'react';
import { CloudUpdateScheduleCard } from '../agent';
import { PositionGpsSection } from '../agent/PositionGpsSection';
import { AlarmSettingsCard } from '../alerts/AlarmSettingsCard';
import { MyNotificationsSection } from '../alerts/MyNotificationsSection';
import { NotificationDestinations } from '../alerts/NotificationDestinations';
import { NotificationSyncSettings } from '../alerts/NotificationSyncSettings';
import { OfflineAlertSettings } from '../alerts/OfflineAlertSettings';
import { ThresholdSettings } from '../alerts/ThresholdSettings';
import { deleteRouterCredentials } from '../core/vehicleSecretsClient';
import { DeviceHealthPanel } from '../devices/health/DeviceHealthPanel';
import { unenrollAgent } from '../hub/deviceDeepLink';
import { takePendingHub } from '../hub/hubSetup';
import { IntegrationsSection } from '../integrations';
import { RouterConsole, routerConsoleSlots } from '../router';
import { GpsSourcePanel } from '../position/GpsSourcePanel';
import { CrewSharingSection } from '../settings/CrewSharingPanel';
import { HubDevicePanel } from '../settings/HubDevicePanel';
import { HubServiceCard } from '../settings/HubServiceCard';
import { fillSettingsSlots } from '../settings/slots';
import { SupportTab } from '../support';
import {
  applyVoltageOffset,
  checkDeviceFirmware,
  readVoltmeterNow,
  startDeviceFirmwareUpdate,
} from '../shelly/shellyMaintenance';
import { ShellySettingsPanel } from '../shelly/ShellySettingsPanel';
import { LinkTapSettingsPanel } from '../valve/LinkTapSettingsPanel';
import {
  loadNormalRunValues,
  migrateAllNormalRuns,
  saveNormalRunInput,
} from '../valve/normalRunSettings';
import { builtVersion, checkForUpdate, fetchLatestVersion, isVersionOlder } from '../updates';
import { ADD_DEVICE_WIZARDS } from './addDeviceWizards';

fillSettingsSlots({
  CrewSharingPanel: CrewSharingSection,
  SignInForm: lazy(() => import('../account/Login')),
  Integrations: IntegrationsSection,
  AlertThresholds: ThresholdSettings,
  DeviceAlarms: AlarmSettingsCard,
  NotificationSync: NotificationSyncSettings,
  MyNotifications: MyNotificationsSection,
  OfflineAlertTimings: OfflineAlertSettings,
  NotificationDestinations,
  ADD_DEVICE_WIZARDS,
  DEVICE_PANELS: Object.freeze({
    health: DeviceHealthPanel,
    shelly: ShellySettingsPanel,
    linktap: LinkTapSettingsPanel,
    hub: HubDevicePanel,
    router: RouterConsole,
    gps: GpsSourcePanel,
  }),
  HubCard: HubServiceCard,
  CloudUpdateSchedule: CloudUpdateScheduleCard,
  DEVICE_MAINTENANCE: Object.freeze({
    checkFirmware: checkDeviceFirmware,
    startFirmwareUpdate: startDeviceFirmwareUpdate,
    readVoltmeter: readVoltmeterNow,
    applyVoltageOffset,
    saveNormalRunInput,
  }),
  loadNormalRun: loadNormalRunValues,
  migrateNormalRuns: migrateAllNormalRuns,
  deleteRouterCredentials: (device) => deleteRouterCredentials(device.id),
  // The removal ignores a failure; the credential of a removed device is revoked for its vehicle.
  unenrollAgent: async (vid, deviceId) => {
    await unenrollAgent(deviceId, { vid });
  },
  takePendingHub,
  SupportTab,
  fetchLatestVersion,
  runUpdateCheck: () => void checkForUpdate(),
  isNewerThanRunning: (latest) => isVersionOlder(builtVersion(), latest),
});

routerConsoleSlots.positionCard = PositionGpsSection;
