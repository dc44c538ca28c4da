// "Local Gateway IP": the gateway address of a valve (the vehicle's shared gateway, or the
// valve's own further one), typed or found by a LAN scan. An address found by the scan also
// fills a missing shared gateway id from the gateway's own answer, so "re-scan" is real advice
// when the id is missing; an id that is set is never replaced. For a valve on a further
// gateway the scan picks that gateway among the ones it finds, by its id.
import { useEffect, useId, useRef, useState } from 'react';
import { invokeNative } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import { getItem, setItem } from '../core/profileStorage';
import { dispatchSettingsUpdated, onWindowEvent } from '../core/windowEvents';
import { readGatewayInfo } from './linktapGateway';
import { saveValveGatewayAddress, valveGatewayOf } from './valveGateway';

export const SCAN_NONE_TEXT = 'No LinkTap gateway found on this network — enter its IP manually.';
export const scanFoundText = (address: string) => `Gateway found at ${address}.`;
export const scanSeveralText = (n: number) => `${n} gateways found — pick one.`;
export const SCAN_ERROR_PREFIX = 'Scan error: ';

export interface GatewayAddressFieldProps {
  /** The valve whose gateway this is; the vehicle's shared gateway without one. */
  deviceId?: string;
  /** Re-runs the valve's health checks after the address changed. */
  onRecheck?: () => void;
}

const hasGatewayId = () => (getItem('lt_gateway_id') ?? '').trim() !== '';

/** Fills an empty gateway id from the gateway at `address`; a set id stays. True when filled. */
async function fillMissingGatewayId(address: string): Promise<boolean> {
  if (hasGatewayId()) return false;
  const record = await readGatewayInfo(address);
  // Checked again: the id may have been set while the gateway was asked.
  if (!record || hasGatewayId()) return false;
  setItem('lt_gateway_id', record.gatewayId);
  dispatchSettingsUpdated();
  return true;
}

const storedAddressOf = (deviceId: string | undefined) => valveGatewayOf(deviceId).address;

/** Of the addresses found, the one whose gateway answers with `gatewayId`; null for none. */
async function addressOfGateway(addresses: string[], gatewayId: string): Promise<string | null> {
  const infos = await Promise.all(addresses.map((a) => readGatewayInfo(a)));
  const hit = infos.find((info) => info?.gatewayId === gatewayId);
  return hit ? hit.host : null;
}

export function GatewayAddressField({ deviceId, onRecheck }: GatewayAddressFieldProps) {
  const inputId = useId();
  const [draft, setDraft] = useState(() => storedAddressOf(deviceId));
  // The stored value the draft was last in step with (read and written outside render).
  const stored = useRef<string | null>(null);
  const [scanning, setScanning] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [choices, setChoices] = useState<string[]>([]);

  // Another writer's change shows here unless the user is in the middle of typing.
  useEffect(() => {
    stored.current = storedAddressOf(deviceId);
    return onWindowEvent('settings_updated', () => {
      const previous = stored.current;
      const next = storedAddressOf(deviceId);
      stored.current = next;
      setDraft((d) => (d === previous ? next : d));
    });
  }, [deviceId]);

  const store = (address: string) => {
    stored.current = address;
    setDraft(address);
    saveValveGatewayAddress(deviceId, address);
    onRecheck?.();
  };

  const save = () => {
    const trimmed = draft.trim();
    if (trimmed === (stored.current ?? storedAddressOf(deviceId))) {
      setDraft(trimmed);
      return;
    }
    store(trimmed);
  };

  const adopt = (address: string) => {
    setChoices([]);
    store(address);
    setMessage(scanFoundText(address));
    if (!valveGatewayOf(deviceId).shared) return;
    void fillMissingGatewayId(address).then((filled) => {
      if (filled) onRecheck?.();
    });
  };

  const scan = async () => {
    setScanning(true);
    setMessage(null);
    setChoices([]);
    try {
      const found = await invokeNative<unknown>('discover_gateway');
      const addresses = Array.isArray(found)
        ? found.filter((a): a is string => typeof a === 'string')
        : [];
      const gateway = valveGatewayOf(deviceId);
      const own =
        !gateway.shared && gateway.id !== '' && addresses.length > 0
          ? await addressOfGateway(addresses, gateway.id)
          : null;
      if (own !== null) adopt(own);
      else if (addresses.length === 0) setMessage(SCAN_NONE_TEXT);
      // A further gateway that did not answer with its id is not replaced by another one.
      else if (addresses.length === 1 && gateway.shared) adopt(addresses[0] as string);
      else {
        setChoices(addresses);
        setMessage(scanSeveralText(addresses.length));
      }
    } catch (e) {
      setMessage(SCAN_ERROR_PREFIX + nativeErrorText(e));
    } finally {
      setScanning(false);
    }
  };

  return (
    <div>
      <label className="form-label" htmlFor={inputId}>
        Local Gateway IP
      </label>
      <div className="row">
        <input
          id={inputId}
          className="form-input"
          value={draft}
          placeholder="e.g. 192.168.1.50"
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => {
            if (e.key === 'Enter') save();
          }}
          style={{ flex: 1 }}
        />
        <button
          type="button"
          className="btn-secondary"
          disabled={scanning}
          onClick={() => void scan()}
        >
          {scanning ? 'Scanning…' : 'Scan'}
        </button>
      </div>
      {message && (
        <p role="status" style={{ margin: '6px 0 0', fontSize: 13 }}>
          {message}
        </p>
      )}
      {choices.length > 0 && (
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', marginTop: 6 }}>
          {choices.map((address) => (
            <button
              key={address}
              type="button"
              className="btn-secondary"
              onClick={() => adopt(address)}
            >
              {address}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
