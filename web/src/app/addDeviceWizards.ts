// Where each add-device tile finds its wizard; a tile whose wizard is missing stays disabled.
import { AddCameraWizard } from '../cameras/AddCameraWizard';
import type { AddDeviceWizards } from '../devices';
import { AddGpsSourceWizard } from '../position/AddGpsSourceWizard';
import { AddRouterWizard } from '../router';
import { AddHubWizard } from '../settings/AddHubWizard';
import { AddShellyWizard } from '../shelly/AddShellyWizard';
import { AddLinkTapWizard } from '../valve/AddLinkTapWizard';

export const ADD_DEVICE_WIZARDS: AddDeviceWizards = Object.freeze({
  hub: AddHubWizard,
  shelly: AddShellyWizard,
  linktap: AddLinkTapWizard,
  router: AddRouterWizard,
  gps: AddGpsSourceWizard,
  camera: AddCameraWizard,
});
