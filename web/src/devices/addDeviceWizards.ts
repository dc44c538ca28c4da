// What an add-device wizard is to the tiles that launch it. The app's registry
// (app/addDeviceWizards.ts) says which kind has one; a tile whose wizard is missing stays disabled.
import type { ComponentType } from 'react';

export type AddDeviceKind = 'hub' | 'shelly' | 'linktap' | 'gps' | 'router' | 'camera';

export interface AddDeviceWizardProps {
  /** Ends the wizard; the device list is reloaded afterwards. */
  onClose: () => void;
  /** This build can reach devices on the local network (the desktop and mobile apps). */
  localDeviceHttp?: boolean;
}

export type AddDeviceWizards = Readonly<
  Partial<Record<AddDeviceKind, ComponentType<AddDeviceWizardProps>>>
>;
