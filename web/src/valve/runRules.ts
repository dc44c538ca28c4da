// The run rules the polling loop applies to each hub answer that no pending command holds:
// auto-restart after a run's timer ends, the take-over of runs started elsewhere with the note
// for valves that do not meter, the software volume cut-off, and the wash-down that goes on
// into Normal Run. They reach the command hook only through its refs, which the loop hands in
// with every answer.
import { useEffect, useLayoutEffect, useState } from 'react';
import type { HubValveState } from './valveState';
import type { AddLog } from './valveExecutor';
import {
  AUTO_RESTART_DELAY_MS,
  autoRestartDecision,
  normalRunToRun,
  volumeLimitReached,
  washDownPhase,
  type NormalRunProfile,
  type UnitSystem,
} from './normalRun';
import type { PollCommands, RunRuleContext, ValveRunRules } from './useValvePolling';

export const RESTART_SKIPPED_TEXT =
  'Valve closed manually before timer expired. Auto-restart skipped.';
export const RESTART_SCHEDULED_TEXT =
  'Timer expired. Auto-restart is ON. Restarting Normal Run profile in 5 seconds...';
export const RESTART_CANCELLED_TEXT = 'Auto-restart cancelled.';
export const NOT_METERING_TEXT =
  '⚠️ This valve is not reporting water volume, so the volume limit cannot be enforced. Only the run’s time limit is holding this cycle. (LinkTap meters flow on the G2 and G2S models only.)';
export const CUT_OFF_TEXT = 'Target volume limit reached. Sending software-enforced stop command.';
export const WASH_DOWN_DONE_TEXT =
  'Washdown complete! Resuming Normal Run profile without shutting off valve...';

export function takeOverText(profile: NormalRunProfile, unit: UnitSystem): string {
  const { durationMins } = normalRunToRun(profile, unit);
  const unitText = unit === 'imperial' ? 'gal' : 'L';
  return `Manual valve open detected — overriding with Normal Run (${durationMins}m, ${profile.volume} ${unitText} limit).`;
}

/** What the rules need from the panel, read afresh at every answer and when a restart fires. */
export interface RunRulesInputs {
  /** The valve's Normal Run profile as the panel holds it now (volume in the user's unit). */
  normalRun: NormalRunProfile;
  /**
   * The profile's auto-restart flag. A restart also needs the loop's `autoRestartAvailable`
   * (pass true there whenever the panel may start runs).
   */
  autoRestart: boolean;
  /** The user's units (`lt_unit`), for the run's litres and the take-over line. */
  unit: UnitSystem;
  /** The panel's effective polling interval in seconds (5). */
  effectiveIntervalSecs: number;
  /**
   * True while an automatic start must not open the valve because of a flood at or after
   * `scheduledAt` (the alerts hook's `floodBlocksStart`). Asked when a restart is decided, when
   * it fires, and before a take-over.
   */
  floodBlocksStart: (scheduledAt: number) => boolean;
}

/** The loop's rules plus the clean-up of the pending restart. */
export interface RunRules extends ValveRunRules {
  /** Cancels a pending restart (the panel unmounts). */
  dispose(): void;
}

// What the rules keep about the run under way; started afresh when a run is first seen open.
interface RunState {
  /** The last remaining time above 0 seen while it watered; null until one is seen. */
  lastRemain: number | null;
  /** This panel sent a stop after the run was first seen open. */
  stoppedByApp: boolean;
  /** A take-over was tried (at most once per outside run). */
  takeOverTried: boolean;
  /** The note that the valve does not meter was written. */
  meterNoted: boolean;
}

interface PendingRestart {
  timer: ReturnType<typeof setTimeout>;
  scheduledAt: number;
  /** The command hook's last command time when the restart was decided. */
  commandTime: number;
}

/**
 * The rules of one valve panel. `read` gives the panel's current inputs. The panel hands the
 * result to `useValvePolling` as `runRules` and calls `dispose` when it unmounts (`useRunRules`
 * does both).
 */
export function createRunRules(read: () => RunRulesInputs): RunRules {
  let run: RunState | null = null;
  let pending: PendingRestart | null = null;
  // The command hook's last command time as of the last answer the rules saw or their own
  // command: a later one between an open answer and a closed one was this panel's stop.
  let seenCommandTime: number | null = null;
  let lastAnswer: HubValveState | null = null;
  let lastCommands: PollCommands | null = null;
  let lastLog: AddLog = () => undefined;

  const runFor = (cur: HubValveState): RunState | null => {
    if (cur.is_watering && !run) {
      run = { lastRemain: null, stoppedByApp: false, takeOverTried: false, meterNoted: false };
    }
    return run;
  };

  const noteOwnCommand = (c: PollCommands) => {
    seenCommandTime = c.lastCommandTimeRef.current;
  };

  const startNormalRun = (c: PollCommands, inputs: RunRulesInputs) => {
    const { durationMins, volumeLiters } = normalRunToRun(inputs.normalRun, inputs.unit);
    const start = c.commandersRef.current?.start;
    if (!start) return;
    void start(durationMins, volumeLiters).catch(() => undefined);
    noteOwnCommand(c);
  };

  const clearPending = () => {
    if (pending) clearTimeout(pending.timer);
    pending = null;
  };

  const cancelPending = () => {
    clearPending();
    lastLog('info', RESTART_CANCELLED_TEXT);
  };

  /** Whether a pending restart must give way: a command of the panel or a flood since. */
  const restartOverridden = (p: PendingRestart, c: PollCommands, inputs: RunRulesInputs) =>
    c.lastCommandTimeRef.current !== p.commandTime || inputs.floodBlocksStart(p.scheduledAt);

  const fireRestart = () => {
    const p = pending;
    const c = lastCommands;
    pending = null;
    if (!p || !c) return;
    const inputs = read();
    // A valve seen open again runs something else by now, which a restart would replace.
    if (restartOverridden(p, c, inputs) || lastAnswer?.is_watering) {
      lastLog('info', RESTART_CANCELLED_TEXT);
      return;
    }
    startNormalRun(c, inputs);
  };

  const autoRestart = (ctx: RunRuleContext) => {
    const { previous, current: cur, commands: c } = ctx;
    lastCommands = c;
    lastLog = ctx.addLog;
    lastAnswer = cur;
    const inputs = read();
    if (pending && restartOverridden(pending, c, inputs)) cancelPending();

    const state = runFor(cur);
    const wasWatering = previous?.is_watering === true;
    if (
      state &&
      wasWatering &&
      !cur.is_watering &&
      c.lastCommandTimeRef.current !== seenCommandTime
    ) {
      state.stoppedByApp = true;
    }
    const decision = autoRestartDecision({
      wasWatering,
      isWatering: cur.is_watering,
      autoRestartEnabled: inputs.autoRestart && ctx.autoRestartAvailable,
      lastRemainDuration: state?.lastRemain ?? null,
      effectiveIntervalSecs: inputs.effectiveIntervalSecs,
      stoppedByApp: state?.stoppedByApp ?? false,
    });
    if (decision === 'skip-manual-stop') ctx.addLog('info', RESTART_SKIPPED_TEXT);
    if (decision === 'restart') {
      ctx.addLog('info', RESTART_SCHEDULED_TEXT);
      clearPending();
      if (inputs.floodBlocksStart(ctx.now)) {
        ctx.addLog('info', RESTART_CANCELLED_TEXT);
      } else {
        pending = {
          timer: setTimeout(fireRestart, AUTO_RESTART_DELAY_MS),
          scheduledAt: ctx.now,
          commandTime: c.lastCommandTimeRef.current,
        };
      }
    }

    if (cur.is_watering) {
      if (state && cur.remain_duration > 0) state.lastRemain = cur.remain_duration;
    } else {
      // Seen closed: the next open is a new run, and the meter note is armed again.
      run = null;
    }
    seenCommandTime = c.lastCommandTimeRef.current;
  };

  const externalRun = (ctx: RunRuleContext) => {
    const { current: cur, commands: c } = ctx;
    const state = runFor(cur);
    if (!state || state.takeOverTried) return;
    if (ctx.effectiveTargetVolumeL > 0 || c.appStartedCycleRef.current) return;
    if (c.expectedWateringStateRef.current !== null || !c.commandersRef.current?.start) return;
    const inputs = read();
    if (inputs.floodBlocksStart(ctx.now)) return;
    // Once per outside run: a refused or failed start would otherwise repeat at every answer.
    state.takeOverTried = true;
    ctx.addLog('info', takeOverText(inputs.normalRun, inputs.unit));
    startNormalRun(c, inputs);
  };

  const volumeCutoff = (ctx: RunRuleContext) => {
    const { current: cur, commands: c } = ctx;
    const target = ctx.effectiveTargetVolumeL;
    const state = runFor(cur);
    if (state && cur.is_watering && target > 0 && !cur.meters && !state.meterNoted) {
      state.meterNoted = true;
      ctx.addLog('warning', NOT_METERING_TEXT);
    }
    if (!volumeLimitReached(cur.is_watering, target, cur.volumeL)) return;
    const stop = c.commandersRef.current?.stop;
    if (!stop || c.expectedWateringStateRef.current === false) return;
    ctx.addLog('success', CUT_OFF_TEXT);
    void stop('limit').catch(() => undefined);
    c.expectedWateringStateRef.current = false;
    c.setIsCommandLoading('stop');
    if (state) state.stoppedByApp = true;
    noteOwnCommand(c);
  };

  const washDown = (ctx: RunRuleContext): number | null => {
    const c = ctx.commands;
    const phase = washDownPhase(c.washDownTransitionTimeRef.current, ctx.now);
    if (phase.phase === 'running') return phase.remainingSecs;
    if (phase.phase === 'expired') {
      ctx.addLog('info', WASH_DOWN_DONE_TEXT);
      c.washDownTransitionTimeRef.current = null;
      startNormalRun(c, read());
    }
    return null;
  };

  return { autoRestart, externalRun, volumeCutoff, washDown, dispose: clearPending };
}

/**
 * The rules for a valve panel: one instance for the panel's life, reading the latest render's
 * inputs; a pending restart is cancelled on unmount.
 */
export function useRunRules(inputs: RunRulesInputs): ValveRunRules {
  const [box] = useState(() => {
    let latest = inputs;
    const keep = (next: RunRulesInputs) => {
      latest = next;
    };
    return { keep, rules: createRunRules(() => latest) };
  });
  useLayoutEffect(() => {
    box.keep(inputs);
  });
  useEffect(() => box.rules.dispose, [box]);
  return box.rules;
}
