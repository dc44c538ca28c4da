// Demo mode's testing aid: the event simulator and its bar.
export { EventSimulatorBar } from './EventSimulatorBar';
export { EventSimulatorOffer } from './EventSimulatorOffer';
export { fireAllSimEvents, fireSimEvent, SIM_EVENTS, SIM_GROUPS, TONE_COLOURS } from './simEvents';
export type { SimEvent, SimGroup } from './simEvents';
