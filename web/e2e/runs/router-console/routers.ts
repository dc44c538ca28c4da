// The run's routers, as its manifest, its steps and the stand-in's fixture name them.
export const GLINET_ID = 'tqm_net_c0a1b2c3d4e5';
export const PEPLINK_ID = 'tqm_net_e5d4c3b2a1c0';
export const GLINET_PASSWORD = 'Console-Run Anchorage 3';
export const PEPLINK_PASSWORD = 'Console-Run Pepwave 6';
export const PASSWORDS = [GLINET_PASSWORD, PEPLINK_PASSWORD];
