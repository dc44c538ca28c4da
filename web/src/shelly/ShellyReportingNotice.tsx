// The notice above a Shelly panel when nothing shows the sensor reports anywhere: the app never
// wrote its hooks, and a sleeping sensor may never have been reached to check. A sensor with its
// own id gets the alert set-up, which waits for it to wake and writes its hooks. Once the set-up
// verified the hooks the notice goes, and its outcome stays in its place while the row is open.
import { useEffect, useState } from 'react';
import { getStoredWebhookSecret } from '../core/webhookSecret';
import { patchDevice, type DevicePanelProps } from '../devices';
import { SensorAlertSetup } from './SensorAlertSetup';
import { StatusLine } from '../ui/StatusLine';
import { desiredFloodHooks, VERIFIED_TEXT } from './sensorAlertWiring';
import { reportingFacts, reportingHealth, reportingNoticeTitle } from './shellyHealth';
import { vehicleDevicePassword } from './shellyMaintenance';

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

export function ShellyReportingNotice({
  device,
  setDevices,
}: Pick<DevicePanelProps, 'device' | 'setDevices'>) {
  const health = reportingHealth(reportingFacts(device));
  const shellyId = text(device.shellyDeviceId);
  const [password, setPassword] = useState<string | null>(null);
  const [verified, setVerified] = useState(false);
  const needed = health.health !== 'ok' && shellyId !== '';
  useEffect(() => {
    if (!needed) return;
    let live = true;
    void vehicleDevicePassword().then((pw) => {
      if (live) setPassword(pw);
    });
    return () => {
      live = false;
    };
  }, [needed]);

  if (health.health === 'ok') {
    return verified ? <StatusLine tone="ok">{`✅ ${VERIFIED_TEXT}`}</StatusLine> : null;
  }
  return (
    <div
      role="note"
      className={`shelly-notice ${health.urgent ? 'shelly-notice-urgent' : ''}`}
      aria-label="Reporting"
    >
      <strong className="shelly-notice-title">{reportingNoticeTitle(health.urgent)}</strong>
      <p className="shelly-notice-detail">{health.detail}</p>
      {shellyId !== '' && (
        <SensorAlertSetup
          shellyDeviceId={shellyId}
          localIp={text(device.localIp) || null}
          desired={desiredFloodHooks(shellyId, text(device.role), getStoredWebhookSecret())}
          password={password}
          onDone={(patch) => {
            setVerified(true);
            patchDevice(setDevices, device.id, { ...patch });
          }}
        />
      )}
    </div>
  );
}
