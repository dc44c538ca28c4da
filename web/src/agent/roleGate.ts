// The agent cards' actions change the vehicle's settings: only a role with that right may run
// them. Without it the controls stay in view, disabled, with the reason.
import { hasPermission } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';

export const ROLE_REFUSED_TEXT = "Your role on this vehicle can't make this change.";

export function useCanChangeSettings(): boolean {
  return hasPermission(useMyRole(), 'change_settings');
}
