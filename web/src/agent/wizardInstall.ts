// The Add Router wizard's last step: a device credential for the router just stored, then the
// agent installed over SSH with the wizard's password, reporting on the chosen schedule.
import { agentCloudBase } from '../bridge/deployment';
import { isNativeShell } from '../bridge/linktapHttp';
import { nativeErrorText } from '../bridge/nativeErrors';
import { getActiveVehicleId } from '../core/VehicleManager';
import { enrollAgent } from '../hub/deviceDeepLink';
import { buildAgentConfig } from './agentConfig';
import { installAgentOnRouter } from './agentInstall';

export const ISSUING_TEXT = 'Issuing this router a key…';
export const INSTALLING_REPORTER_TEXT = 'Installing the reporter on the router…';
export const NEEDS_DESKTOP_TEXT =
  'Added. Cloud reporting needs the desktop app to finish installing on the router — open its settings there.';
export const REPORTING_ON_TEXT = 'Cloud reporting is on — this router now reports on its own.';

export interface WizardInstallInput {
  router: { id: string };
  address: string;
  password: string;
  /** The chosen schedule's seconds: the position interval. */
  scheduleSeconds: number;
  /** Told each step's text while it runs. */
  onStep?: (text: string) => void;
}

/** The modem's interval: twice the position's, never under 300 s. */
export function wizardModemInterval(scheduleSeconds: number): number {
  return Math.max(2 * scheduleSeconds, 60, 300);
}

/** The step's closing text. */
export async function installAgentAfterAdd(input: WizardInstallInput): Promise<string> {
  input.onStep?.(ISSUING_TEXT);
  const enrolled = await enrollAgent(input.router.id);
  if (!enrolled.ok) {
    return `Added, but cloud reporting could not be set up: ${enrolled.error || 'unknown error'}. You can retry from its settings.`;
  }
  if (!isNativeShell()) return NEEDS_DESKTOP_TEXT;
  input.onStep?.(INSTALLING_REPORTER_TEXT);
  let config: string;
  try {
    config = buildAgentConfig({
      vid: getActiveVehicleId(),
      deviceId: input.router.id,
      token: enrolled.token,
      workerBase: agentCloudBase,
      gpsIntervalSec: input.scheduleSeconds,
      modemIntervalSec: wizardModemInterval(input.scheduleSeconds),
    });
  } catch (e) {
    return `Added, but cloud reporting could not be installed: ${nativeErrorText(e)} You can retry from its settings.`;
  }
  const installed = await installAgentOnRouter(input.address.trim(), input.password, config);
  if (installed.ok) return installed.message || REPORTING_ON_TEXT;
  return `Added, but cloud reporting could not be installed: ${installed.error} You can retry from its settings.`;
}
