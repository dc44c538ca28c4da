// A router's panel in the device list until the router console takes its place: the router's
// name over its Cloud reporting card and its WAN usage view.
import { CloudReportingCard, WanUsageView } from '../agent';
import { deviceDisplayName, type DevicePanelProps } from '../devices';

export function RouterCardsPanel({ device, devices, setDevices }: DevicePanelProps) {
  return (
    <div className="stack" style={{ display: 'flex', flexDirection: 'column', gap: 12 }}>
      <h3 style={{ margin: 0 }}>{deviceDisplayName(device)}</h3>
      <CloudReportingCard device={device} devices={devices} setDevices={setDevices} />
      <WanUsageView deviceId={device.id} />
    </div>
  );
}
