// The run's travel router and what its clients are, as both its manifest and its page suite
// name them.
export const ROUTER_ID = 'tqm_net_5ec0a1b2c3d4';
export const ROUTER_HOST = '10.213.0.7';
export const GLINET_CONTROL = 'http://10.213.0.7:8937/__testbed';

/** The two clients the vehicle's device records match, by address. */
export const NAMED = [
  { id: 'tqm_sh_sec_bilge', name: 'Bilge sensor', ip: '10.213.0.20', mac: 'aa:bb:cc:5e:00:20' },
  { id: 'tqm_sh_sec_galley', name: 'Galley sensor', ip: '10.213.0.21', mac: 'aa:bb:cc:5e:00:21' },
] as const;
export const UNNAMED = { ip: '10.213.0.30', mac: 'aa:bb:cc:5e:00:30' };
export const APP_ADDR = '10.213.0.1';
