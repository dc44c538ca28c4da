// Where each add-device tile finds its wizard. A wizard registers itself here when it is built
// (for example `shelly: AddShellyWizard`); a tile whose wizard is missing stays disabled.
import type { ComponentType } from 'react';
import { AddLinkTapWizard } from '../valve/AddLinkTapWizard';

export type AddDeviceKind = 'hub' | 'shelly' | 'linktap' | 'gps' | 'router' | 'camera';

export interface AddDeviceWizardProps {
  /** Ends the wizard; the device list is reloaded afterwards. */
  onClose: () => void;
}

export type AddDeviceWizards = Readonly<
  Partial<Record<AddDeviceKind, ComponentType<AddDeviceWizardProps>>>
>;

export const ADD_DEVICE_WIZARDS: AddDeviceWizards = Object.freeze({ linktap: AddLinkTapWizard });
