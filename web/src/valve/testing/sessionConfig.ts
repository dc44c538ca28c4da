// A valve session for a test: the settings a test leaves out filled in (valve D1 of gateway GW1,
// no polling road, full control, the default Normal Run in metric units), the program's own
// ports but for the log and whatever the test replaces, and the error lines it showed.
//
//   const s = loggedSession(log, errors, { gatewayIp: '127.0.0.2' });
//   await s.stop('limit');
import { DEFAULT_NORMAL_RUN } from '../normalRun';
import { defaultPorts, type ValveSessionPorts } from '../session/ports';
import type { ValveSessionConfig } from '../session/types';
import { ValveSession } from '../session/ValveSession';

export function sessionConfig(patch: Partial<ValveSessionConfig> = {}): ValveSessionConfig {
  return {
    deviceId: 'D1',
    enabled: true,
    gatewayIp: '',
    gatewayId: 'GW1',
    // The stop goes to the shared gateway unless a test names another.
    stopGatewayIp: patch.gatewayIp ?? '',
    stopGatewayId: patch.gatewayId ?? 'GW1',
    isLocalPollingActive: false,
    isCloudPollingActive: false,
    pollIntervalSecs: 5,
    effectiveIntervalSecs: 5,
    canControl: true,
    normalRun: DEFAULT_NORMAL_RUN,
    autoRestart: false,
    unit: 'metric',
    targetVolume: 0,
    targetDuration: 0,
    serverState: null,
    ...patch,
  };
}

/** A session whose log lines go to `log` and each new error text to `errors`. */
export function loggedSession(
  log: [string, string][],
  errors: string[],
  config: Partial<ValveSessionConfig> = {},
  ports: Partial<ValveSessionPorts> = {},
): ValveSession {
  const session = new ValveSession(
    sessionConfig(config),
    defaultPorts({ addLog: (type, message) => void log.push([type, message]), ...ports }),
  );
  let shown = session.getSnapshot().errorMsg;
  session.subscribe(() => {
    const now = session.getSnapshot().errorMsg;
    if (now !== shown) errors.push(now);
    shown = now;
  });
  return session;
}
