// The demo vehicle's document as the development seed holds it: the same document the in-shell
// runs load, so both kinds of test see the devices the simulator's events log to.
import seed from 'testbed/seed/dev.json';
import type { DeviceRecord } from '../../core/VehicleManager';

const documents = seed.documents as Record<string, Record<string, unknown>>;

export const DEMO_VEHICLE_DOC: Readonly<Record<string, unknown>> = Object.freeze({
  ...(documents['vehicles/demo-vehicle'] ?? {}),
});

export const DEMO_DEVICES: readonly DeviceRecord[] = Object.freeze(
  JSON.parse(String(DEMO_VEHICLE_DOC.lt_devices ?? '[]')) as DeviceRecord[],
);

/** The demo login's account of the seed. */
export const DEMO_ACCOUNT = seed.accounts.find((a) => a.uid.startsWith('demo-')) as {
  uid: string;
  email: string;
  password: string;
};
