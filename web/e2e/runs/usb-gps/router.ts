// The run's travel router, as both its manifest and its page suite name it.
export const ROUTER_ID = 'tqm_net_5e1f00aa0b01';
export const ROUTER_HOST = '10.213.0.7';
