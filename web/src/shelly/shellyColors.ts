// The colours of the Shelly reading badges. The dashboard and the Alerts page use the darker
// amber, which stays legible on their light tiles; the sensor cards use the brighter one.
export const SHELLY_COLORS = Object.freeze({
  critical: '#b3271b',
  dashboardAmber: '#8a5300',
  cardAmber: '#f59e0b',
  good: '#0b7a4c',
  dry: '#2c6e8f',
  off: '#59716c',
} as const);
