// The Connectivity section: what the vehicle's hub set-up offers, then one status panel per
// router, and a hub's own row for a hub record that is no router (no router model to sign in to).
import { isHubDevice, type DeviceRecord } from '../core/VehicleManager';
import { useDeviceRecords } from '../core/useDeviceRecords';
import { HubCapabilityCard } from '../hub/HubCapabilityCard';
import { HubStatusRow } from './HubStatusRow';
import { RouterStatusPanel } from './RouterStatusPanel';

const EMPTY_TEXT =
  "Add the router or cellular gateway that keeps this vehicle online and you'll see its signal, carrier, uplink and data use here — and it can report to the cloud on its own, so the vehicle keeps reporting when nobody is aboard.";

const everyDevice = () => true;
const isRouter = (d: DeviceRecord) => d.type === 'network_device' && d.enabled !== false;
const isPlainHub = (d: DeviceRecord) =>
  isHubDevice(d) && (typeof d.netVendor !== 'string' || d.netVendor === '');

export function ConnectivityPage() {
  const devices = useDeviceRecords(everyDevice);
  const routers = devices.filter(isRouter);
  return (
    <div className="stack">
      <HubCapabilityCard devices={devices} />
      {routers.length === 0 ? (
        <section className="card router-empty">
          <div aria-hidden="true">📶</div>
          <h3>No router added yet</h3>
          <p>{EMPTY_TEXT}</p>
          <p className="hint">Settings → Devices → + Add a device → Router / Connectivity</p>
        </section>
      ) : (
        routers.map((d) =>
          isPlainHub(d) ? (
            <HubStatusRow key={d.id} device={d} />
          ) : (
            <RouterStatusPanel key={d.id} device={d} />
          ),
        )
      )}
    </div>
  );
}
