// "Vehicle Wi-Fi": the network sensors join, remembered so set-up wizards can prefill it.
// The card shows this computer's record only; wizards fetch the cloud's copy when needed.
import { useEffect, useReducer, useState } from 'react';
import type { CloudOptions } from '../core/cloudApi';
import { formatDateTimeInZone } from '../core/vehicleLocation';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  canViewSecrets,
  deleteVehicleWifi,
  maskSecret,
  readVehicleWifi,
  saveVehicleWifi,
} from '../core/vehicleSecretsClient';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import { useMyRole } from '../core/useMyRole';
import { wifiCardView } from './vehicleWifiView';
import { FieldRow } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';

export const WIFI_NO_RIGHTS_TEXT =
  "Only the owner or a co-owner can see or change the vehicle's network password.";
export const WIFI_SAVED_TEXT = 'Saved on this device.';
export const WIFI_FORGOTTEN_TEXT = 'Network forgotten.';

export interface VehicleWifiCardProps {
  vid: string;
  devices: readonly DeviceRecord[];
  cloud?: CloudOptions;
}

export function VehicleWifiCard({ vid, devices, cloud }: VehicleWifiCardProps) {
  const { role, isOwner } = useMyRole();
  const [, refresh] = useReducer((n: number) => n + 1, 0);
  const [editing, setEditing] = useState<{ ssid: string; password: string } | null>(null);
  const [revealed, setRevealed] = useState(false);
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => {
    const stops = [
      onWindowEvent('settings_updated', refresh),
      onWindowEvent('role_updated', refresh),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  const canView = canViewSecrets(role, isOwner);
  const record = readVehicleWifi(vid, role, isOwner);
  const view = wifiCardView(devices, record, canView);

  const save = () => {
    if (!editing) return;
    // The local copy is written before the call goes out; the cloud's answer is not waited for.
    void saveVehicleWifi(vid, editing.ssid, editing.password, cloud);
    setMessage(editing.ssid.trim() === '' ? WIFI_FORGOTTEN_TEXT : WIFI_SAVED_TEXT);
    setEditing(null);
    setRevealed(false);
    refresh();
  };

  const forget = () => {
    void deleteVehicleWifi(vid, cloud);
    setMessage(WIFI_FORGOTTEN_TEXT);
    setRevealed(false);
    refresh();
  };

  return (
    <div className="glass-card" aria-label="Vehicle Wi-Fi" role="group">
      <h4 style={{ margin: '0 0 6px' }}>Vehicle Wi-Fi</h4>
      <p style={{ margin: '0 0 10px', fontSize: 13, color: 'var(--text-secondary)' }}>
        Remembered so adding a sensor prefills the network instead of retyping it. Kept in secure
        credential custody so your other devices can prefill it too — visible only to you and
        co-owners, never to anyone else you share this vehicle with.
      </p>
      {view.kind === 'router' ? (
        <RouterNotice line={view.line} />
      ) : view.kind === 'noRights' ? (
        <p style={{ margin: 0 }}>{WIFI_NO_RIGHTS_TEXT}</p>
      ) : editing ? (
        <WifiEditor
          value={editing}
          onChange={setEditing}
          onSave={save}
          onCancel={() => setEditing(null)}
        />
      ) : view.kind === 'record' ? (
        <div>
          <div style={{ fontWeight: 600 }}>📶 {view.record.ssid}</div>
          <div style={{ fontSize: 13, color: 'var(--text-secondary)', fontFamily: 'monospace' }}>
            {view.record.password === ''
              ? '(open network)'
              : revealed
                ? view.record.password
                : maskSecret(view.record.password)}
            {view.record.savedAt > 0 && ` · saved ${formatDateTimeInZone(view.record.savedAt)}`}
          </div>
          <div style={{ display: 'flex', gap: 8, marginTop: 8 }}>
            <button type="button" className="btn-secondary" onClick={() => setRevealed(!revealed)}>
              {revealed ? '🙈 Hide' : '👁️ Reveal'}
            </button>
            <button
              type="button"
              className="btn-secondary"
              onClick={() => {
                setMessage(null);
                setEditing({ ssid: view.record.ssid, password: view.record.password });
              }}
            >
              Edit
            </button>
            <button type="button" className="btn-secondary" onClick={forget}>
              Forget
            </button>
          </div>
        </div>
      ) : (
        <div>
          <p style={{ margin: '0 0 8px' }}>No network saved for this vehicle yet.</p>
          <button
            type="button"
            className="btn-secondary"
            onClick={() => {
              setMessage(null);
              setEditing({ ssid: '', password: '' });
            }}
          >
            + Save a network
          </button>
        </div>
      )}
      {message && view.kind !== 'router' && view.kind !== 'noRights' && (
        <StatusLine>{message}</StatusLine>
      )}
    </div>
  );
}

function RouterNotice({ line }: { line: string }) {
  return (
    <div>
      <p style={{ margin: '0 0 6px', fontWeight: 600 }}>{line}</p>
      <p style={{ margin: '0 0 8px', fontSize: 13, color: 'var(--text-secondary)' }}>
        The router hands out the vehicle&apos;s network, so its Wi-Fi settings are the ones that
        count. Changing them in two places would let them drift apart.
      </p>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => emitWindowEvent('navigate_view', 'devices')}
      >
        Open router settings →
      </button>
    </div>
  );
}

interface WifiEditorProps {
  value: { ssid: string; password: string };
  onChange: (value: { ssid: string; password: string }) => void;
  onSave: () => void;
  onCancel: () => void;
}

function WifiEditor({ value, onChange, onSave, onCancel }: WifiEditorProps) {
  const [shown, setShown] = useState(false);
  return (
    <div style={{ display: 'flex', flexDirection: 'column', gap: 8 }}>
      <FieldRow label="Network name (SSID)">
        {(id) => (
          <input
            id={id}
            className="form-input"
            value={value.ssid}
            placeholder="e.g. BoatNetwork"
            autoComplete="off"
            onChange={(e) => onChange({ ...value, ssid: e.target.value })}
          />
        )}
      </FieldRow>
      <FieldRow label="Password">
        {(id) => (
          <div className="row">
            <input
              id={id}
              className="form-input"
              type={shown ? 'text' : 'password'}
              value={value.password}
              autoComplete="off"
              onChange={(e) => onChange({ ...value, password: e.target.value })}
              style={{ flex: 1 }}
            />
            <button type="button" className="btn-secondary" onClick={() => setShown(!shown)}>
              {shown ? 'Hide' : 'Show'}
            </button>
          </div>
        )}
      </FieldRow>
      <div className="row">
        <button type="button" className="btn-primary" onClick={onSave}>
          Save
        </button>
        <button type="button" className="btn-secondary" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
