// Carrier APN presets offered in the Cellular section, in the order they are listed.
import type { ApnAuth } from '../routerTypes';

export interface ApnPreset {
  id: string;
  label: string;
  apn: string;
  auth: ApnAuth;
  /** Reported to work by other users, not by the carrier. */
  community: boolean;
}

export const APN_PRESETS: readonly ApnPreset[] = Object.freeze([
  {
    id: 'att-iot',
    label: 'AT&T IoT (broadband)',
    apn: 'broadband',
    auth: 'NONE',
    community: false,
  },
  {
    id: 'tmobile',
    label: 'T-Mobile (fast.t-mobile.com)',
    apn: 'fast.t-mobile.com',
    auth: 'NONE',
    community: false,
  },
  {
    id: 'vzw-internet',
    label: 'Verizon (vzwinternet) — community recipe',
    apn: 'vzwinternet',
    auth: 'NONE',
    community: true,
  },
  {
    id: 'vzw-5g',
    label: 'Verizon 5G (V5GA01INTERNET) — community recipe',
    apn: 'V5GA01INTERNET',
    auth: 'NONE',
    community: true,
  },
]);
