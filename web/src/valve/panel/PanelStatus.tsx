// The panel's status blocks: the header, the flow analysis line, the valve status and the two
// meters.
import type { VolumeView } from './runInfo';
import {
  batteryView,
  connectionText,
  lastUpdateText,
  linkText,
  minutesRemainingText,
  refreshText,
  valveStatusText,
  type RoadFlags,
} from './statusTexts';

export interface PanelHeaderProps extends RoadFlags {
  name: string;
  battery: number;
  isRfLinked: boolean;
  signal: number;
}

export function PanelHeader({ name, battery, isRfLinked, signal, ...roads }: PanelHeaderProps) {
  const b = batteryView(battery);
  const connected = connectionText(roads);
  return (
    <header style={{ display: 'flex', flexWrap: 'wrap', alignItems: 'center', gap: 12 }}>
      <h3 style={{ margin: 0, flex: 1 }}>{name}</h3>
      <span
        data-testid="valve-battery"
        style={{ color: b.low ? 'var(--accent-red)' : undefined, fontWeight: 600 }}
      >
        🔋 {b.text}
      </span>
      <span className="status-chip" data-testid="valve-link">
        {linkText(isRfLinked, signal)}
      </span>
      <span
        className={`status-chip ${roads.connected ? 'online' : 'offline'}`}
        data-testid="valve-connection"
      >
        {connected}
      </span>
    </header>
  );
}

export interface FlowAnalysisProps {
  local: boolean;
  lastUpdated: number | null;
  serverObserved: string | null;
}

export function FlowAnalysis({ local, lastUpdated, serverObserved }: FlowAnalysisProps) {
  return (
    <div>
      <h4 style={{ margin: '0 0 4px' }}>Real-Time Flow Analysis</h4>
      <div className="hint" data-testid="valve-refresh">
        {refreshText(local)}
        {lastUpdateText(lastUpdated)}
      </div>
      {serverObserved && <div className="hint">{serverObserved}</div>}
    </div>
  );
}

export interface ValveStatusProps {
  isRfLinked: boolean;
  isWatering: boolean;
  lastUpdated: number | null;
}

export function ValveStatus({ isRfLinked, isWatering, lastUpdated }: ValveStatusProps) {
  const colour = !isRfLinked
    ? 'var(--accent-orange-text)'
    : isWatering
      ? 'var(--accent-blue)'
      : 'var(--accent-emerald)';
  return (
    <div>
      <div style={{ fontSize: 12, color: 'var(--text-muted)' }}>VALVE STATUS</div>
      <div style={{ fontSize: 20, fontWeight: 700, color: colour }} data-testid="valve-status">
        {valveStatusText(isRfLinked, isWatering, lastUpdated)}
      </div>
    </div>
  );
}

export interface FlowMetersProps {
  speed: string;
  flowUnit: string;
  consumed: VolumeView;
  isWatering: boolean;
  remainSecs: number;
}

export function FlowMeters({ speed, flowUnit, consumed, isWatering, remainSecs }: FlowMetersProps) {
  return (
    <div>
      <div style={{ display: 'flex', gap: 24 }}>
        <Meter label="Current Speed" value={speed} unit={flowUnit} testId="valve-speed" />
        <Meter
          label="Volume Consumed"
          value={consumed.value}
          unit={consumed.unit}
          testId="valve-consumed"
        />
      </div>
      <div className="hint">{minutesRemainingText(isWatering, remainSecs)}</div>
    </div>
  );
}

function Meter({
  label,
  value,
  unit,
  testId,
}: {
  label: string;
  value: string;
  unit: string;
  testId: string;
}) {
  return (
    <div className="metric-stat" data-testid={testId}>
      <div className="metric-stat-label">{label}</div>
      <div className="metric-stat-value">
        <strong>{value}</strong> <span>{unit}</span>
      </div>
    </div>
  );
}
