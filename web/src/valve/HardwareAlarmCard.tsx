// The valve's hardware alarms as the hub reports them (broken, leak, clog), and the reset of
// the shown flags. The reset only changes what the panel shows: the next hub answer that still
// carries a flag raises it again.
import type { AlarmSound } from '../alarms/alarmSettings';
import type { ValveController } from './useValveController';
import type { AddLog } from './valveExecutor';

export const PIPE_BREAK_TEXT = '🚨 PIPE BREAK ALARM: Critical rupture flagged by flow sensor.';
export const LEAK_TEXT = '⚠️ LEAK ALERT: Small trickle flow detected without schedule.';
export const ALARMS_RESET_TEXT = '✅ All mock alarms cleared and safety status reset.';
/** The battery the panel shows after a reset, until the next answer. */
export const RESET_BATTERY_PERCENT = 95;

export interface HardwareAlarmCardProps {
  /** The session's flags and setters. */
  isBroken: boolean;
  isLeak: boolean;
  isClog: boolean;
  setIsBroken: (v: boolean) => void;
  setIsLeak: (v: boolean) => void;
  setIsClog: (v: boolean) => void;
  setBattery: (v: number) => void;
  /** The valve's event log. */
  addLog: AddLog;
  /** useAlarm's latch; the reset releases it. */
  setActiveAlarmSound: (sound: AlarmSound | null) => void;
}

/** The card's inputs from the valve's wiring: the polled flags, its log and the alarm's latch. */
export function hardwareAlarmProps({
  session,
  state,
  addLog,
  alarm,
}: Pick<ValveController, 'session' | 'state' | 'addLog' | 'alarm'>): HardwareAlarmCardProps {
  return {
    isBroken: state.isBroken,
    isLeak: state.isLeak,
    isClog: state.isClog,
    setIsBroken: (isBroken) => session.setFlags({ isBroken }),
    setIsLeak: (isLeak) => session.setFlags({ isLeak }),
    setIsClog: (isClog) => session.setFlags({ isClog }),
    setBattery: (battery) => session.setFlags({ battery }),
    addLog,
    setActiveAlarmSound: alarm.setActiveAlarmSound,
  };
}

/** Renders nothing while no flag is set. */
export function HardwareAlarmCard(props: HardwareAlarmCardProps) {
  const { isBroken, isLeak, isClog } = props;
  if (!isBroken && !isLeak && !isClog) return null;

  const reset = () => {
    props.setIsBroken(false);
    props.setIsLeak(false);
    props.setIsClog(false);
    props.setBattery(RESET_BATTERY_PERCENT);
    props.addLog('success', ALARMS_RESET_TEXT);
    props.setActiveAlarmSound(null);
  };

  return (
    <>
      {isBroken || isLeak ? (
        <section className="glass-card danger" role="alert" aria-label="CRITICAL WATER ANOMALY">
          <h3>CRITICAL WATER ANOMALY</h3>
          <p>{isBroken ? PIPE_BREAK_TEXT : LEAK_TEXT}</p>
        </section>
      ) : null}
      <section className="glass-card" aria-label="System Alarms">
        <h3>System Alarms</h3>
        <button type="button" className="btn-secondary" onClick={reset}>
          Acknowledge &amp; Reset
        </button>
      </section>
    </>
  );
}
