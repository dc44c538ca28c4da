// What other features use of the valve: its server-observed state and the readers over it.
export { useValveServerState } from './useValveServerState';
export { useLiveValve } from './liveValveState';
export { getValveAlarm, valveStatusLevel, type ValveStatusLevel } from './valveAlerts';
export type { ServerValveState } from './valveState';
export { readUnit, toUserUnit, type UnitSystem } from './panel/units';
// The valve's health findings and its gateway address field, for the devices' health panel.
export {
  linktapHealthChecks,
  probeGateway,
  type FindingSeverity,
  type GatewayProbe,
  type HealthFinding,
  type LinkTapGatewaySettings,
} from './linktapHealthChecks';
export { GatewayAddressField } from './GatewayAddressField';
export { valveGatewayOf } from './valveGateway';
