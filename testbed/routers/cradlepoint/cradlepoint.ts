// A Cradlepoint NCOS router's local REST API: HTTP Basic authentication on every /api/ path
// (else 401 with a Basic challenge), answers {success, data} under /api/status/. Knobs: the
// product information as a bare text, the firmware information as a text or failing (HTTP 500,
// or `success` false), and every answer refused with `success` false.
import type { RouterModel, RouterReply, RouterRequest } from '../frame.js';
import { basicCredentials } from '../basicAuth.js';

export interface CradlepointInit {
  /** The admin user and password; "admin" and "ncos-admin" when absent. */
  username?: string;
  password?: string;
  /** /api/status/product_info's `data`: an object, or a bare text. */
  productInfo?: Record<string, unknown> | string;
  /** /api/status/fw_info's `data`: version numbers, or a text. */
  fwInfo?: Record<string, unknown> | string;
  /** fw_info fails: HTTP 500, or `success` false. */
  fwFault?: '500' | 'refused' | null;
  /** /api/status/wan/devices' `data`: devices by key. */
  wanDevices?: Record<string, unknown>;
  /** /api/status/gps's `data`; null: no fix (an empty object). */
  gps?: Record<string, unknown> | null;
  /** Every authenticated answer is `success` false with these fields (`reason`, `data`). */
  refuse?: Record<string, unknown> | null;
}

type State = Required<CradlepointInit>;

function defaults(): State {
  return {
    username: 'admin',
    password: 'ncos-admin',
    productInfo: { product_name: 'IBR900-600M', mac0: '00:30:44:2A:7B:91', company_name: 'NCOS' },
    fwInfo: { major_version: 7, minor_version: 22, patch_version: 60, build_version: 1 },
    fwFault: null,
    wanDevices: {
      'ethernet-wan': {
        status: { connection_state: 'disconnected', ipinfo: {} },
        diagnostics: {},
        stats: { in: 0, out: 0 },
      },
      'mdm-5c1f2a': {
        status: { connection_state: 'connected', ipinfo: { ip_address: '100.81.3.22' } },
        diagnostics: {
          CARRID: 'Harbour Mobile',
          HOMECARRID: 'Harbour Mobile',
          PIN_STATUS: 'READY',
          SERDIS: 'LTE',
          DBM: '-71',
          RSRP: '-99',
          RSRQ: '-12',
          SINR: '9.4',
          MDN: '15550100',
        },
        stats: { in: 88412003, out: 5120332 },
      },
      'wwan-3a9f': {
        status: { connection_state: 'disconnected', ipinfo: {} },
        diagnostics: {},
        stats: { in: 0, out: 0 },
      },
    },
    gps: {
      fix: {
        latitude: { degree: 47, minute: 36, second: 22.4 },
        longitude: { degree: -122, minute: 19, second: 55.5 },
        accuracy: 7,
      },
    },
    refuse: null,
  };
}

const ok = (data: unknown): RouterReply => ({
  status: 200,
  body: { success: true, data },
  outcome: 'ok',
});

export class CradlepointRouter implements RouterModel {
  readonly vendor = 'cradlepoint';
  private s: State = defaults();

  constructor(private readonly init: CradlepointInit) {
    this.reset();
  }

  reset(): void {
    this.s = { ...defaults(), ...structuredClone(this.init) } as State;
  }

  state(): Record<string, unknown> {
    const rest: Record<string, unknown> = { ...this.s };
    delete rest.password;
    return rest;
  }

  setState(patch: Record<string, unknown>): void {
    Object.assign(this.s, structuredClone(patch));
  }

  methodOf(req: RouterRequest): string | null {
    return req.path.startsWith('/api/') ? req.path.slice('/api/'.length) : null;
  }

  paramsOf(): unknown {
    return null;
  }

  handle(req: RouterRequest): RouterReply {
    if (!req.path.startsWith('/api/'))
      return { status: 404, body: 'Not Found', outcome: 'no route' };
    const basic = basicCredentials(req.headers.authorization);
    if (!basic || basic.user !== this.s.username || basic.password !== this.s.password) {
      return {
        status: 401,
        body: '<html><body><h1>401 Unauthorized</h1></body></html>',
        headers: { 'WWW-Authenticate': 'Basic realm="NCOS"' },
        outcome: basic ? 'wrong credentials' : 'no credentials',
      };
    }
    if (req.httpMethod !== 'GET') {
      return { status: 405, body: { success: false, data: 'method' }, outcome: 'method' };
    }
    if (this.s.refuse) {
      return { status: 200, body: { success: false, ...this.s.refuse }, outcome: 'refused' };
    }
    switch (req.path) {
      case '/api/status/product_info':
        return ok(this.s.productInfo);
      case '/api/status/fw_info':
        if (this.s.fwFault === '500') {
          return { status: 500, body: 'Internal Server Error', outcome: 'fw 500' };
        }
        if (this.s.fwFault === 'refused') {
          return {
            status: 200,
            body: { success: false, reason: 'no fw_info' },
            outcome: 'fw refused',
          };
        }
        return ok(this.s.fwInfo);
      case '/api/status/wan/devices':
        return ok(this.s.wanDevices);
      case '/api/status/gps':
        return ok(this.s.gps ?? {});
      default:
        return {
          status: 404,
          body: { success: false, data: { exception: 'key', key: req.path } },
          outcome: 'no key',
        };
    }
  }
}
