// A hub's row on the Connectivity page. A hub is no router: it is asked through the hub client
// (on the LAN or through the cloud relay), as its panel asks it, and "Check now" asks it again
// and says what it answered.
import { useEffect, useRef, useState } from 'react';
import { formatTimeInZone } from '../core/vehicleLocation';
import type { DeviceRecord } from '../core/VehicleManager';
import { hubStatusSafe, type HubStatusResult } from '../hub/hubClient';
import { hubStatusView } from '../hub/hubStatusView';
import { StatusLine } from '../ui/StatusLine';

export const HUB_ROW_REFRESH_MS = 15_000;

export function HubStatusRow({ device }: { device: DeviceRecord }) {
  const [reading, setReading] = useState<HubStatusResult | null>(null);
  const [checking, setChecking] = useState(false);
  const [checkedAt, setCheckedAt] = useState<number | null>(null);
  const seq = useRef(0);
  const askRef = useRef<(asked: boolean) => void>(() => undefined);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const read = async (asked: boolean) => {
      const mine = ++seq.current;
      if (timer !== null) clearTimeout(timer);
      if (asked) setChecking(true);
      const result = await hubStatusSafe();
      // A read overtaken by a later one, or ending after unmount, changes nothing.
      if (mine !== seq.current) return;
      setReading(result);
      if (asked) {
        setChecking(false);
        setCheckedAt(Date.now());
      }
      timer = setTimeout(() => void read(false), HUB_ROW_REFRESH_MS);
    };
    askRef.current = (asked) => void read(asked);
    void read(false);
    return () => {
      seq.current += 1;
      if (timer !== null) clearTimeout(timer);
    };
  }, []);

  const view = hubStatusView(reading);
  const dot = view.level === 'ok' ? '🟢' : view.level === 'warn' ? '⚪' : '…';
  return (
    <section className="card router-panel hub-row" data-hub={device.id}>
      <div className="row router-panel-head">
        <span aria-hidden="true">🛰️</span>
        <strong className="router-panel-name">{device.name || 'Hub'}</strong>
        <span className="badge">HUB</span>
        <button
          type="button"
          className="btn-secondary"
          disabled={checking}
          onClick={() => askRef.current(true)}
        >
          {checking ? 'Checking…' : '🔄 Check now'}
        </button>
      </div>
      <p className="router-panel-sim">
        {`${dot} ${view.title}`}
        {view.line ? <span className="hint">{` · ${view.line}`}</span> : null}
      </p>
      {checkedAt !== null && (
        <StatusLine tone={view.level === 'ok' ? 'ok' : 'error'}>
          {`Checked at ${formatTimeInZone(checkedAt)}: ${view.level === 'ok' ? 'the hub answered.' : 'the hub did not answer.'}`}
        </StatusLine>
      )}
    </section>
  );
}
