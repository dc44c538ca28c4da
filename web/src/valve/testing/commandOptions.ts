// The command hook's options for a test that reads its log and error lines; every other
// setter does nothing.
import type { ValveCommandOptions } from '../useValveCommands';

export function loggedCommandOptions(
  log: [string, string][],
  errors: string[],
  patch: Partial<ValveCommandOptions> = {},
): ValveCommandOptions {
  const noop = () => undefined;
  return {
    gatewayIp: '',
    gatewayId: 'GW1',
    deviceId: 'D1',
    effectiveIntervalSecs: 5,
    canControl: true,
    addLog: (type, message) => log.push([type, message]),
    setErrorMsg: (message) => errors.push(message),
    setTargetDuration: noop,
    setTargetVolume: noop,
    setVolume: noop,
    setVolumeOffset: noop,
    setDurationOffset: noop,
    requestRefresh: noop,
    ...patch,
  };
}
