// The routers of the connectivity run, as its manifest, its fixtures and its page suite name them.
// The passwords are the stand-ins' own; the Cradlepoint's saved one is wrong on purpose.
export const GALLEY = {
  id: 'tqm_net_94831c0a1b01',
  host: '10.213.0.7',
  control: '10.213.0.7:8934',
};
export const MAST = { id: 'tqm_net_94831c0a1b02', host: '10.213.0.8', control: '10.213.0.8:8935' };
export const GONE = { id: 'tqm_net_94831c0a1b03', host: '10.213.0.10' };
export const ENROLLED = { id: 'tqm_net_94831c0a1b05', host: '10.213.0.9' };
export const LOOP = { id: 'tqm_net_94831c0a1b04', host: '127.0.0.1', control: '127.0.0.1:8936' };

export const GALLEY_PASSWORD = 'Connectivity Galley 7';
export const MAST_PASSWORD = 'Connectivity Mast 3';
export const MAST_SAVED_PASSWORD = 'Connectivity Mast 2';
export const LOOP_PASSWORD = 'Connectivity Loop 5';
export const PASSWORDS = [GALLEY_PASSWORD, MAST_PASSWORD, MAST_SAVED_PASSWORD, LOOP_PASSWORD];

// What the enrolled router's agent last wrote as its status, which its door serves.
export const DOOR_STATUS = {
  v: 1,
  sim: 'ok',
  carrier: 'Sea Link',
  mode: '5G',
  rsrp: -79,
  wanSrc: 'cellular',
  up: '1',
  av: '0.15.0',
};
