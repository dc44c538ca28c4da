// A Shelly device's blocks in the settings' device list: firmware, identity, power, its LAN
// address, the temperature display and the voltmeter's calibration, under the reporting notice.
// Every block reads the stored record, so what a scan or a maintenance action wrote shows at
// once; each keeps its own last status line until its own button is pressed again.
import { useState, type ReactNode } from 'react';
import { isBatteryPowered, patchDevice, type DevicePanelProps } from '../devices';
import type { DeviceRecord } from '../core/VehicleManager';
import { FieldRow } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import { EditSaveRow, useDeviceEdits } from '../ui/useDeviceEdits';
import { useSavedFlash } from '../ui/useSavedFlash';
import { shellyLocalHost } from './shellyDevice';
import {
  applyVoltageOffset,
  checkDeviceFirmware,
  FIRMWARE_CHECKING_TEXT,
  FIRMWARE_UPDATING_TEXT,
  readVoltmeterNow,
  startDeviceFirmwareUpdate,
  vehicleDevicePassword,
} from './shellyMaintenance';
import { setShellyTempUnit } from './shellyOps';
import { SHELLY_ROLES } from './shellyRoles';
import { shellyLanCall } from './shellyRpc';
import { temperatureUnit, temperatureUnitText } from './shellyValues';
import { ShellyReportingNotice } from './ShellyReportingNotice';
import './shellyPanel.css';

export const BUSY_TEXT = '…';
export const BATTERY_LABEL = "🔋 Battery-powered (don't poll — alerts via push)";
export const SYNC_BUTTON_TEXT = "📟 Sync °C/°F to the device's own display";

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

function messageOf(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : '';
}

function member(value: unknown, key: string): unknown {
  return typeof value === 'object' && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/** A maintenance line coloured by how it begins. */
function ResultLine({ line }: { line: string | null }) {
  if (line === null) return null;
  const tone = line.startsWith('✓ ') ? 'ok' : line.startsWith('✗ ') ? 'error' : undefined;
  return <StatusLine tone={tone}>{line}</StatusLine>;
}

function Block({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <section className="shelly-block" aria-label={title}>
      {title !== undefined && <h4 className="shelly-block-title">{title}</h4>}
      {children}
    </section>
  );
}

/** A button's action that runs once at a time; its last line stays until it runs again. */
function useAction() {
  const [busy, setBusy] = useState(false);
  const [line, setLine] = useState<string | null>(null);
  const run = async (work: () => Promise<string>, whileBusy: string | null = null) => {
    if (busy) return;
    setBusy(true);
    setLine(whileBusy);
    try {
      setLine(await work());
    } catch (e) {
      setLine(`✗ ${messageOf(e) || 'failed'}`);
    } finally {
      setBusy(false);
    }
  };
  return { busy, line, run };
}

export function firmwareText(device: DeviceRecord): string {
  const version = text(device.fwVersion);
  const update = text(device.fwUpdateVersion);
  const current = version !== '' ? `Current: v${version}` : 'Version unknown — check below.';
  return update !== '' ? `${current}  •  ⬆️ v${update} available` : current;
}

function FirmwareBlock({ device, maintenance }: DevicePanelProps) {
  const check = maintenance.checkFirmware ?? checkDeviceFirmware;
  const update = maintenance.startFirmwareUpdate ?? startDeviceFirmwareUpdate;
  const [pressed, setPressed] = useState<'check' | 'update' | null>(null);
  const action = useAction();
  const updateVersion = text(device.fwUpdateVersion);
  const press = (which: 'check' | 'update') => {
    setPressed(which);
    void action.run(
      () => (which === 'check' ? check(device) : update(device)),
      which === 'check' ? FIRMWARE_CHECKING_TEXT : FIRMWARE_UPDATING_TEXT,
    );
  };
  return (
    <Block title="Firmware">
      <p className="shelly-line">{firmwareText(device)}</p>
      <div className="row shelly-actions">
        <button
          type="button"
          className="btn-secondary"
          disabled={action.busy}
          onClick={() => press('check')}
        >
          {action.busy && pressed === 'check' ? BUSY_TEXT : 'Check for Update'}
        </button>
        {updateVersion !== '' && (
          <button
            type="button"
            className="btn-primary"
            disabled={action.busy}
            onClick={() => press('update')}
          >
            {action.busy && pressed === 'update'
              ? BUSY_TEXT
              : `⬆️ Update Firmware to v${updateVersion}`}
          </button>
        )}
      </div>
      <ResultLine line={action.line} />
    </Block>
  );
}

function IdentityBlock({ device }: Pick<DevicePanelProps, 'device'>) {
  return (
    <Block>
      <dl className="shelly-facts">
        <dt>Device ID:</dt>
        <dd>{text(device.shellyDeviceId)}</dd>
        <dt>Role:</dt>
        <dd>{text(device.role)}</dd>
      </dl>
    </Block>
  );
}

function BatteryBlock({ device, setDevices }: Pick<DevicePanelProps, 'device' | 'setDevices'>) {
  const { flash, mark } = useSavedFlash();
  const id = `shelly-battery-${device.id}`;
  return (
    <Block>
      <div className="shelly-check">
        <input
          id={id}
          type="checkbox"
          checked={isBatteryPowered(device)}
          onChange={(e) => {
            patchDevice(setDevices, device.id, { batteryPowered: e.target.checked });
            mark();
          }}
        />
        <label htmlFor={id}>{BATTERY_LABEL}</label> {flash}
      </div>
    </Block>
  );
}

/** What a device's information calls it: its model, else its app, else its id. */
function deviceModel(info: unknown): string {
  for (const key of ['model', 'app', 'id']) {
    const v = text(member(info, key));
    if (v !== '') return v;
  }
  return 'Shelly';
}

function LocalIpBlock({ device, setDevices }: Pick<DevicePanelProps, 'device' | 'setDevices'>) {
  const edits = useDeviceEdits(device, setDevices);
  const test = useAction();
  const stored = text(device.localIp);
  const runTest = () =>
    test.run(async () => {
      try {
        const call = shellyLanCall(stored, await vehicleDevicePassword());
        return `✓ Reachable — ${deviceModel(await call('Shelly.GetDeviceInfo'))}`;
      } catch (e) {
        return `✗ ${messageOf(e) || 'Unreachable'}`;
      }
    });
  return (
    <Block>
      <FieldRow label="Local IP Address">
        {(id) => (
          <>
            <p className="hint shelly-field-hint">
              Set this so the app can poll the device directly on your network (faster than cloud).
            </p>
            <div className="row shelly-actions">
              <input
                id={id}
                className="form-input"
                placeholder="e.g. 192.168.1.50"
                value={edits.value('localIp')}
                onChange={(e) => edits.set('localIp', e.target.value.trim())}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') edits.save();
                }}
              />
              <button
                type="button"
                className="btn-secondary"
                disabled={test.busy || stored === ''}
                onClick={() => void runTest()}
              >
                Test
              </button>
            </div>
          </>
        )}
      </FieldRow>
      <EditSaveRow edits={edits} />
      <ResultLine line={test.line} />
    </Block>
  );
}

const UNIT_CHOICES = [
  { value: '', label: 'App preference (Settings → General)' },
  { value: 'f', label: 'Fahrenheit (°F)' },
  { value: 'c', label: 'Celsius (°C)' },
] as const;

function TemperatureBlock({ device, setDevices }: Pick<DevicePanelProps, 'device' | 'setDevices'>) {
  const sync = useAction();
  const chosen = device.tempUnit === 'f' || device.tempUnit === 'c' ? device.tempUnit : '';
  const host = shellyLocalHost(device);
  const environmental = device.role === SHELLY_ROLES.environment;
  const runSync = () =>
    sync.run(async () => {
      const unit = temperatureUnit(device);
      try {
        await setShellyTempUnit(shellyLanCall(host, await vehicleDevicePassword()), unit);
        return `✓ Device display set to ${temperatureUnitText(unit)}`;
      } catch (e) {
        return `✗ ${messageOf(e) || 'failed'} — wake the sensor (button press) and retry`;
      }
    });
  return (
    <Block>
      <fieldset className="shelly-radios">
        <legend className="form-label">Temperature display</legend>
        {UNIT_CHOICES.map((choice) => (
          <label key={choice.value} className="shelly-radio">
            <input
              type="radio"
              name={`shelly-temp-unit-${device.id}`}
              value={choice.value}
              checked={chosen === choice.value}
              onChange={() =>
                patchDevice(setDevices, device.id, {
                  tempUnit: choice.value === '' ? undefined : choice.value,
                })
              }
            />{' '}
            {choice.label}
          </label>
        ))}
      </fieldset>
      {environmental && (
        <>
          <div className="row shelly-actions">
            <button
              type="button"
              className="btn-secondary"
              disabled={sync.busy || host === ''}
              onClick={() => void runSync()}
            >
              {SYNC_BUTTON_TEXT}
            </button>
          </div>
          <ResultLine line={sync.line} />
          <p className="hint">
            Pushes the unit above onto the sensor&apos;s e-ink screen. Battery sensor — wake it
            first (button press), then tap.
          </p>
        </>
      )}
    </Block>
  );
}

function storedOffset(device: DeviceRecord): string {
  const v = device.voltCalOffset;
  if (typeof v === 'number' && Number.isFinite(v)) return String(v);
  return typeof v === 'string' ? v : '';
}

function VoltageBlock({ device, maintenance }: DevicePanelProps) {
  const readNow = maintenance.readVoltmeter ?? readVoltmeterNow;
  const apply = maintenance.applyVoltageOffset ?? applyVoltageOffset;
  const reading = useAction();
  const applying = useAction();
  const [offset, setOffset] = useState(() => storedOffset(device));
  const applyTyped = (typed: string) => void applying.run(() => apply(device, typed));
  return (
    <Block title="🎯 Voltage calibration">
      <div className="row shelly-actions">
        <button
          type="button"
          className="btn-secondary"
          disabled={reading.busy}
          onClick={() => void reading.run(() => readNow(device))}
        >
          🔄 Read now
        </button>
        {reading.line !== null && <span className="shelly-reading">: {reading.line}</span>}
      </div>
      <p className="hint">
        Correction offset for the Shelly Plus Uni voltmeter, written to the device — so the app and
        the cloud both read the corrected voltage. Offset = (true voltage) − (device reading). Set 0
        to clear.
      </p>
      <div className="row shelly-actions">
        <input
          aria-label="Voltage offset"
          className="form-input shelly-offset"
          type="number"
          step={0.01}
          placeholder="e.g. 0.32"
          value={offset}
          onChange={(e) => setOffset(e.target.value)}
        />
        <span className="shelly-unit">V</span>
        <button
          type="button"
          className="btn-primary"
          disabled={applying.busy}
          onClick={() => applyTyped(offset)}
        >
          Apply
        </button>
        <button
          type="button"
          className="btn-secondary"
          disabled={applying.busy}
          onClick={() => {
            setOffset('0');
            applyTyped('0');
          }}
        >
          Clear
        </button>
      </div>
      {applying.line !== null && (
        <StatusLine tone={applying.line.startsWith('✓ ') ? 'ok' : 'error'}>
          {applying.line}
        </StatusLine>
      )}
    </Block>
  );
}

export function ShellySettingsPanel(props: DevicePanelProps) {
  const { device } = props;
  const withTemperature =
    device.role === SHELLY_ROLES.environment || device.role === SHELLY_ROLES.flood;
  return (
    <div className="shelly-panel">
      <ShellyReportingNotice device={device} setDevices={props.setDevices} />
      <FirmwareBlock {...props} />
      <IdentityBlock device={device} />
      <BatteryBlock device={device} setDevices={props.setDevices} />
      <LocalIpBlock device={device} setDevices={props.setDevices} />
      {withTemperature && <TemperatureBlock device={device} setDevices={props.setDevices} />}
      {device.role === SHELLY_ROLES.battery && <VoltageBlock {...props} />}
    </div>
  );
}
