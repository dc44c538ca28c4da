// The alarm hook: the alarm core for one component, following the settings on every
// settings_updated and releasing its latch when the component goes.
import { useCallback, useEffect, useState, useSyncExternalStore } from 'react';
import { onWindowEvent } from '../core/windowEvents';
import { createAlarm, type AlarmLog, type TriggerOptions } from './alarmCore';
import type { AlarmRepeat, AlarmSound } from './alarmSettings';

export interface UseAlarm {
  triggerAlert(
    title: string,
    body: string,
    informational?: boolean,
    options?: TriggerOptions,
  ): void;
  playSynthesizedAlarm(sound?: AlarmSound): void;
  activeAlarmSound: AlarmSound | null;
  setActiveAlarmSound(sound: AlarmSound | null): void;
  alarmRepeatInterval: AlarmRepeat;
}

export function useAlarm(log: AlarmLog): UseAlarm {
  const [alarm] = useState(() => createAlarm(log));
  // The latest sink, so a caller may pass a new function on every render.
  useEffect(() => alarm.setLog(log), [alarm, log]);

  useEffect(() => {
    alarm.refreshSettings();
    const off = onWindowEvent('settings_updated', () => alarm.refreshSettings());
    return () => {
      off();
      alarm.dispose();
    };
  }, [alarm]);

  const state = useSyncExternalStore(alarm.subscribe, alarm.getState);

  const triggerAlert = useCallback<UseAlarm['triggerAlert']>(
    (title, body, informational, options) =>
      alarm.triggerAlert(title, body, informational, options),
    [alarm],
  );
  const playSynthesizedAlarm = useCallback<UseAlarm['playSynthesizedAlarm']>(
    (sound) => alarm.playSynthesizedAlarm(sound),
    [alarm],
  );
  const setActiveAlarmSound = useCallback<UseAlarm['setActiveAlarmSound']>(
    (sound) => alarm.setActiveAlarmSound(sound),
    [alarm],
  );

  return {
    triggerAlert,
    playSynthesizedAlarm,
    activeAlarmSound: state.activeAlarmSound,
    setActiveAlarmSound,
    alarmRepeatInterval: state.alarmRepeatInterval,
  };
}
