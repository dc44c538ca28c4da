// The texts of the run rules the valve session applies to each hub answer that no pending
// command holds: auto-restart after a run's timer ends, the take-over of runs started
// elsewhere with the note for valves that do not meter, the software volume cut-off, and the
// wash-down that goes on into Normal Run.
import { normalRunToRun, type NormalRunProfile, type UnitSystem } from './normalRun';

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
