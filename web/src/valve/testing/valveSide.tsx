// The alarm side of one valve panel, wired as the panel wires it: the real alarm hook, the
// real command hook and the alerts hook, with the flood notice shown while the flag stands.
// Tests read the hooks' latest values through `current` and an ordered `timeline` of what the
// panel logged and played.
//
//   const side = mountValveSide({ deviceId: 'D1' });
//   side.rerender({ isRfLinked: false });
import { render } from '@testing-library/react';
import { useCallback, useLayoutEffect } from 'react';
import type { AlarmSound } from '../../alarms/alarmSettings';
import { useAlarm, type UseAlarm } from '../../alarms/useAlarm';
import { hasPermission, readMyRole } from '../../core/configSync';
import { getItem } from '../../core/profileStorage';
import { FloodNotice } from '../FloodNotice';
import { useValveCommands, type ValveCommands } from '../useValveCommands';
import { useValveAlerts, type ValveAlerts } from '../valveAlerts';

export interface LiveInputs {
  isWatering: boolean;
  isRfLinked: boolean;
  lastUpdated: number | null;
  battery: number;
}

export interface SideHandle {
  alarm: UseAlarm;
  commands: ValveCommands;
  alerts: ValveAlerts;
  errorMsg: string[];
}

export interface SideProps extends Partial<LiveInputs> {
  deviceId: string;
  /** What happens, in order: "log:<type>:<text>" and "play:<sound>:<flood flag then>". */
  timeline: string[];
  /** Every text the command hook gave as the panel's error. */
  errorMsg: string[];
  handleRef: { current: SideHandle | null };
}

function noop(): void {}

function ValveSide({ deviceId, timeline, errorMsg, handleRef, ...live }: SideProps) {
  const addLog = useCallback(
    (type: string, message: string) => timeline.push(`log:${type}:${message}`),
    [timeline],
  );
  const alarm = useAlarm(addLog);
  const commands = useValveCommands({
    gatewayIp: getItem('lt_gateway_ip') ?? '',
    gatewayId: getItem('lt_gateway_id') ?? '',
    deviceId,
    effectiveIntervalSecs: 5,
    canControl: hasPermission(readMyRole(), 'control_devices'),
    addLog,
    setErrorMsg: (m) => errorMsg.push(m),
    setTargetDuration: noop,
    setTargetVolume: noop,
    setVolume: noop,
    setVolumeOffset: noop,
    setDurationOffset: noop,
    requestRefresh: noop,
  });
  const alerts = useValveAlerts({
    isWatering: live.isWatering ?? false,
    isRfLinked: live.isRfLinked ?? true,
    lastUpdated: live.lastUpdated ?? null,
    battery: live.battery ?? 95,
    triggerAlert: alarm.triggerAlert,
    playSynthesizedAlarm: (sound?: AlarmSound) => {
      // The flag must already stand when the siren starts.
      timeline.push(
        `play:${sound ?? 'setting'}:${String(handleRef.current?.alerts.floodBlocksStart(Infinity))}`,
      );
      alarm.playSynthesizedAlarm(sound);
    },
    commandersRef: commands.commandersRef,
  });
  useLayoutEffect(() => {
    handleRef.current = { alarm, commands, alerts, errorMsg };
  });
  return alerts.isFloodAlarmActive ? (
    <FloodNotice
      floodStopError={alerts.floodStopError}
      onAcknowledge={() => {
        alerts.setIsFloodAlarmActive(false);
        alarm.setActiveAlarmSound(null);
      }}
    />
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
  const errorMsg: string[] = [];
  const handleRef: { current: SideHandle | null } = { current: null };
  let props = { ...live };
  const element = () => (
    <ValveSide
      deviceId={deviceId}
      timeline={timeline}
      errorMsg={errorMsg}
      handleRef={handleRef}
      {...props}
    />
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
