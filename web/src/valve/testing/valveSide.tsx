// The alarm side of one valve panel: the valve's wiring (useValveController) with both polling
// roads off, the alerts seeing the live state the test passes, and the flood notice shown
// while the flag stands. Tests read the hooks' latest values through `current` and an ordered
// `timeline` of what the panel logged and played.
//
//   const side = mountValveSide('D1');
//   side.rerender({ isRfLinked: false });
import { render } from '@testing-library/react';
import { useCallback, useLayoutEffect } from 'react';
import type { UseAlarm } from '../../alarms/useAlarm';
import { hasPermission, readMyRole } from '../../core/configSync';
import { getItem } from '../../core/profileStorage';
import { FloodNotice } from '../FloodNotice';
import type { AlertInputs } from '../session/types';
import { useTestValve, type TestValve } from './testValve';

export type LiveInputs = AlertInputs;

export interface SideHandle {
  alarm: UseAlarm;
  commands: TestValve['commands'];
  alerts: TestValve['alerts'];
  /** The panel's error text now. */
  errorMsg: string;
}

export interface SideProps extends Partial<LiveInputs> {
  deviceId: string;
  /** What happens, in order: "log:<type>:<text>" and "play:<sound>:<flood flag then>". */
  timeline: string[];
  handleRef: { current: SideHandle | null };
}

function ValveSide({ deviceId, timeline, handleRef, ...live }: SideProps) {
  const addLog = useCallback(
    (type: string, message: string) => timeline.push(`log:${type}:${message}`),
    [timeline],
  );
  const valve = useTestValve({
    device: { id: deviceId },
    gatewayIp: getItem('lt_gateway_ip') ?? '',
    gatewayId: getItem('lt_gateway_id') ?? '',
    canControl: hasPermission(readMyRole(), 'control_devices'),
    addLog,
    alertInputs: {
      isWatering: live.isWatering ?? false,
      isRfLinked: live.isRfLinked ?? true,
      lastUpdated: live.lastUpdated ?? null,
      battery: live.battery ?? 95,
    },
    // The flag must already stand when the siren starts.
    onAlarmPlay: (sound) =>
      timeline.push(
        `play:${sound ?? 'setting'}:${String(handleRef.current?.alerts.floodBlocksStart(Infinity))}`,
      ),
  });
  const { alarm, commands, alerts, errorMsg } = valve;
  useLayoutEffect(() => {
    handleRef.current = { alarm, commands, alerts, errorMsg };
  });
  return alerts.isFloodAlarmActive ? (
    <FloodNotice floodStopError={alerts.floodStopError} onAcknowledge={valve.acknowledgeFlood} />
  ) : null;
}

export interface MountedSide {
  readonly current: SideHandle;
  timeline: string[];
  rerender(live: Partial<LiveInputs>): void;
  unmount(): void;
}

/** Mounts one valve's alarm side; `live` is the polled state the panel would pass. */
export function mountValveSide(deviceId: string, live: Partial<LiveInputs> = {}): MountedSide {
  const timeline: string[] = [];
  const handleRef: { current: SideHandle | null } = { current: null };
  let props = { ...live };
  const element = () => (
    <ValveSide deviceId={deviceId} timeline={timeline} handleRef={handleRef} {...props} />
  );
  const view = render(element());
  return {
    get current() {
      if (!handleRef.current) throw new Error('the valve side has not rendered');
      return handleRef.current;
    },
    timeline,
    rerender(next) {
      props = { ...props, ...next };
      view.rerender(element());
    },
    unmount: () => view.unmount(),
  };
}
