// The body of a Shelly sensor card for its role: the reading, its badge and trend, and for a
// switch its control.
import type { CSSProperties, ReactNode } from 'react';
import { formatTimeInZone } from '../core/vehicleLocation';
import type { DeviceRecord } from '../core/VehicleManager';
import {
  batteryCaption,
  batteryTrendScale,
  shoreNominalText,
  UNKNOWN_TYPE_TEXT,
  type WetChange,
} from './sensorCard';
import { SHELLY_COLORS } from './shellyColors';
import { fixedText, shellyCardBadge, wattsText, type ShellyBadge } from './shellyReading';
import { SHELLY_ROLES } from './shellyRoles';
import { readShellyThresholds } from './shellyThresholds';
import {
  batteryVoltage,
  floodState,
  humidity,
  inTemperatureUnit,
  sensorBattery,
  shoreVoltage,
  switchChannel,
  switchState,
  temperatureC,
  temperatureUnit,
  temperatureUnitText,
  type ShellyStatus,
} from './shellyValues';
import { ShellySwitchControl } from './ShellySwitchControl';
import { TrendSparkline } from './TrendSparkline';

export interface ShellyCardBodyProps {
  device: DeviceRecord;
  status: ShellyStatus;
  trend: readonly number[];
  wetChange: WetChange | null;
  /** The colour of the device's page. */
  color: string;
  readNow: (fresh?: boolean) => Promise<void>;
}

const line: CSSProperties = { margin: 0 };
const caption: CSSProperties = { margin: 0, fontSize: 12, color: 'var(--text-muted)' };

function Badge({ badge }: { badge: ShellyBadge | null }) {
  if (!badge) return null;
  return (
    <span
      className="status-chip"
      style={{ color: badge.c, borderColor: badge.c, fontWeight: 700, fontSize: 12 }}
    >
      {badge.t}
    </span>
  );
}

function Primary({
  value,
  unit,
  color,
  badge,
}: {
  value: string;
  unit: string;
  color?: string;
  badge: ShellyBadge | null;
}) {
  return (
    <div className="row" style={{ alignItems: 'baseline', gap: 6 }}>
      <span style={{ fontSize: 32, fontWeight: 700, color }}>{value}</span>
      {unit && <span>{unit}</span>}
      <Badge badge={badge} />
    </div>
  );
}

function Caption({ children }: { children: ReactNode }) {
  return <p style={caption}>{children}</p>;
}

function ShoreBody({ device, status, trend, color }: ShellyCardBodyProps) {
  const th = readShellyThresholds();
  return (
    <>
      <Primary
        value={fixedText(shoreVoltage(status), 1)}
        unit="V"
        badge={shellyCardBadge(device, status)}
      />
      <Caption>{shoreNominalText(th)}</Caption>
      <TrendSparkline points={trend} color={color} />
      <Caption>Voltage trend (V)</Caption>
    </>
  );
}

function BatteryBody({ device, status, trend, color }: ShellyCardBodyProps) {
  const th = readShellyThresholds();
  const badge = shellyCardBadge(device, status);
  const scale = batteryTrendScale(th);
  return (
    <>
      <Primary
        value={fixedText(batteryVoltage(status), 2)}
        unit="V"
        color={badge?.c}
        badge={badge}
      />
      <Caption>Battery Monitor</Caption>
      <TrendSparkline
        points={trend}
        color={color}
        min={scale.min}
        max={scale.max}
        thresholds={scale.thresholds}
      />
      <Caption>{batteryCaption(th)}</Caption>
    </>
  );
}

function ClimateBody({ device, status, trend, color }: ShellyCardBodyProps) {
  const unit = temperatureUnit(device);
  const unitText = temperatureUnitText(unit);
  const celsius = temperatureC(status);
  const rh = humidity(status);
  const battery = sensorBattery(status);
  return (
    <>
      <Primary
        value={celsius === null ? '—' : fixedText(inTemperatureUnit(celsius, unit), 1)}
        unit={celsius === null ? '' : unitText}
        badge={shellyCardBadge(device, status)}
      />
      <div className="row" style={{ gap: 12 }}>
        {rh !== null && <span>💧 {fixedText(rh, 0)}% RH</span>}
        {battery !== null && <span>🔋 {fixedText(battery, 0)}%</span>}
      </div>
      <TrendSparkline points={trend.map((c) => inTemperatureUnit(c, unit))} color={color} />
      <Caption>Temperature trend ({unitText})</Caption>
    </>
  );
}

function FloodBody({ device, status, wetChange }: ShellyCardBodyProps) {
  const wet = floodState(status);
  const celsius = temperatureC(status);
  const battery = sensorBattery(status);
  const unit = temperatureUnit(device);
  return (
    <>
      <p
        style={{
          ...line,
          fontSize: 20,
          fontWeight: 700,
          color: wet ? SHELLY_COLORS.critical : SHELLY_COLORS.dry,
        }}
      >
        {wet ? '🚨 FLOOD DETECTED' : '✅ DRY (SAFE)'}
      </p>
      <div className="row" style={{ gap: 12 }}>
        {celsius !== null && (
          <span>
            🌡️ {fixedText(inTemperatureUnit(celsius, unit), 1)}
            {temperatureUnitText(unit)}
          </span>
        )}
        {battery !== null && <span>🔋 {fixedText(battery, 0)}%</span>}
      </div>
      {wetChange && (
        <Caption>
          {wetChange.wet ? 'Wet' : 'Dry'} since {formatTimeInZone(wetChange.at)}
        </Caption>
      )}
    </>
  );
}

function SwitchBody({ device, status, readNow }: ShellyCardBodyProps) {
  const { on, watts } = switchState(status, switchChannel(device));
  return (
    <>
      <p style={{ ...line, fontSize: 20, fontWeight: 700 }}>
        {on === null ? '—' : on ? '🔌 ON' : '⚪ OFF'}
      </p>
      {watts !== null && <p style={line}>⚡ {wattsText(watts)}</p>}
      <ShellySwitchControl device={device} on={on} readNow={readNow} />
    </>
  );
}

export function ShellyCardBody(props: ShellyCardBodyProps) {
  switch (props.device.role) {
    case SHELLY_ROLES.shorePower:
      return <ShoreBody {...props} />;
    case SHELLY_ROLES.battery:
      return <BatteryBody {...props} />;
    case SHELLY_ROLES.environment:
      return <ClimateBody {...props} />;
    case SHELLY_ROLES.flood:
      return <FloodBody {...props} />;
    case SHELLY_ROLES.switch:
      return <SwitchBody {...props} />;
    default:
      return <p style={line}>{UNKNOWN_TYPE_TEXT}</p>;
  }
}
