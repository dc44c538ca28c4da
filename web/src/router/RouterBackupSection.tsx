// The body of the router console's "💾" "Configuration backup" section: what the last captures
// hold, read again whenever the profile changes (a capture says so on the window bus).
import { useEffect, useState } from 'react';
import { formatRelativeTime } from '../core/vehicleLocation';
import { onWindowEvent } from '../core/windowEvents';
import {
  readRouterBackup,
  routerBackupNetworks,
  routerBackupSummary,
  type RouterBackup,
} from './routerBackup';

const CLOSING =
  'Captured automatically as you view each section, and stored with the vehicle so any signed-in device can restore it — including a replacement for the one you are using now. Open the sections above to capture what is still missing.';
const NOTHING_YET =
  'Nothing captured yet. Open the sections above — APN, Network, Wi-Fi — and each one is recorded as it loads.';
// The relative time is kept current while the section is shown.
const TICK_MS = 30_000;

/** The section's summary line: the backup summary, else "captured", else "None yet". */
export function routerBackupSectionSummary(record: RouterBackup | null | undefined): string {
  if (!record) return 'None yet';
  return routerBackupSummary(record) || 'captured';
}

/** "1 port forward", "3 port forwards". */
function counted(n: number, noun: string): string {
  return `${n} ${noun}${n === 1 ? '' : 's'}`;
}

function text(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

/** The lines of the list, in their order; only the parts the record holds. */
export function routerBackupItems(record: RouterBackup): string[] {
  const items: string[] = [];
  const apn = text(record.apn?.apn);
  if (apn) items.push(`Cellular APN: ${apn}`);
  const lan = text(record.lan?.ip);
  if (lan) items.push(`LAN address: ${lan}`);
  const names = routerBackupNetworks(record)
    .map((n) => text(n.ssid))
    .filter((s) => s !== '');
  if (names.length > 0) items.push(`Wi-Fi: ${names.join(', ')} (passwords included)`);
  const reservations = Array.isArray(record.reservations) ? record.reservations.length : 0;
  if (reservations > 0) items.push(counted(reservations, 'DHCP reservation'));
  const forwards = Array.isArray(record.portForwards) ? record.portForwards.length : 0;
  if (forwards > 0) items.push(counted(forwards, 'port forward'));
  if (record.gps?.provides === true) items.push("Position source: the router's own GPS");
  return items;
}

function capturedLine(record: RouterBackup, now: number): string {
  const model = text(record.model);
  const firmware = text(record.firmware);
  return (
    `Captured ${formatRelativeTime(record.capturedAt, now)}` +
    (model ? ` from ${model}` : '') +
    (firmware ? ` (firmware ${firmware})` : '') +
    '.'
  );
}

export interface RouterBackupSectionProps {
  routerId: string;
  /** Changed by the console when it knows the record changed without a window event (a sync). */
  refreshKey?: number;
}

export function RouterBackupSection({ routerId, refreshKey = 0 }: RouterBackupSectionProps) {
  const [record, setRecord] = useState<RouterBackup | null>(() => readRouterBackup(routerId));
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    const reread = () => {
      setRecord(readRouterBackup(routerId));
      setNow(Date.now());
    };
    reread();
    const stop = onWindowEvent('settings_updated', reread);
    const tick = setInterval(() => setNow(Date.now()), TICK_MS);
    return () => {
      stop();
      clearInterval(tick);
    };
  }, [routerId, refreshKey]);

  if (!record) return <p>{NOTHING_YET}</p>;
  const items = routerBackupItems(record);
  return (
    <div>
      <p>{capturedLine(record, now)}</p>
      {items.length > 0 && (
        <ul>
          {items.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      )}
      <p>{CLOSING}</p>
    </div>
  );
}
