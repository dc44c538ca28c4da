// A Peplink router's local REST API: POST /api/login with a JSON body sets the `bauth` session
// cookie; every other /api/ path wants that cookie (/api/info.location also takes HTTP Basic)
// and answers {stat, message?, response?}. Knobs make the login forget its cookie, answer a
// page instead of JSON, or answer a `stat` no client knows.
import { randomBytes } from 'node:crypto';
import type { RouterModel, RouterReply, RouterRequest } from '../frame.js';
import { basicCredentials } from '../basicAuth.js';

export type LocationShape = 'response.location' | 'response' | 'location' | 'top';

export interface PeplinkInit {
  /** The admin user and password; "admin" and "pepwave-admin" when absent. */
  username?: string;
  password?: string;
  /** A good login sets no cookie. */
  loginNoCookie?: boolean;
  /** The login answers an HTML page. */
  loginNotJson?: boolean;
  /** The login answers this `stat` instead of "ok" (e.g. "maybe"). */
  loginStat?: string | null;
  /** /api/status.system.info: its fields, under `response` or at the top level. */
  system?: Record<string, unknown>;
  systemAtTop?: boolean;
  /** /api/status.wan.connection's `response`: `order` and the numbered connections. */
  wan?: Record<string, unknown>;
  /** /api/info.location: where the fix sits and its fields; null fix: none reported. */
  location?: { shape: LocationShape; fix: Record<string, unknown> | null };
}

type State = Required<PeplinkInit>;

function defaults(): State {
  return {
    username: 'admin',
    password: 'pepwave-admin',
    loginNoCookie: false,
    loginNotJson: false,
    loginStat: null,
    system: {
      productName: 'MAX BR1 Pro 5G',
      firmwareVersion: '8.4.1 build 5532',
      mac: '00:1A:DD:C4:5E:10',
    },
    systemAtTop: false,
    wan: {
      order: [1, 2, 3],
      1: { name: 'WAN', type: 'ethernet', statusLed: 'gray', message: 'No Cable Detected', ip: '' },
      2: {
        name: 'Cellular',
        type: 'cellular',
        statusLed: 'green',
        message: 'Connected',
        ip: '100.72.14.9',
        cellular: {
          simStatus: 'SIM Card is Ready',
          carrier: 'Harbour Mobile',
          dataTechnology: 'LTE-A',
          signal: { rssi: -67, rsrp: -95, rsrq: -10, sinr: 14 },
        },
      },
      3: { name: 'Wi-Fi WAN', type: 'wifi', statusLed: 'gray', message: 'Disabled' },
    },
    location: {
      shape: 'response.location',
      fix: { latitude: 22.28552, longitude: 114.15769, accuracy: 9 },
    },
  };
}

const fail = (message: string, status = 200): RouterReply => ({
  status,
  body: { stat: 'fail', message },
  outcome: message.toLowerCase(),
});

export class PeplinkRouter implements RouterModel {
  readonly vendor = 'peplink';
  private s: State = defaults();
  private tokens = new Set<string>();

  constructor(private readonly init: PeplinkInit) {
    this.reset();
  }

  reset(): void {
    this.s = { ...defaults(), ...structuredClone(this.init) } as State;
    this.tokens.clear();
  }

  state(): Record<string, unknown> {
    const rest: Record<string, unknown> = { ...this.s };
    delete rest.password;
    return { ...rest, sessions: this.tokens.size };
  }

  setState(patch: Record<string, unknown>): void {
    Object.assign(this.s, structuredClone(patch));
  }

  methodOf(req: RouterRequest): string | null {
    return req.path.startsWith('/api/') ? req.path.slice('/api/'.length) : null;
  }

  paramsOf(req: RouterRequest): unknown {
    if (req.path !== '/api/login') return null;
    try {
      return JSON.parse(req.body) as unknown;
    } catch {
      return req.body === '' ? null : '<not JSON>';
    }
  }

  handle(req: RouterRequest): RouterReply {
    if (req.path === '/api/login') return this.login(req);
    if (!req.path.startsWith('/api/'))
      return { status: 404, body: 'Not Found', outcome: 'no route' };
    if (req.httpMethod !== 'GET') return fail('Method not allowed', 405);
    if (!this.authorised(req)) return fail('Unauthorized');
    switch (req.path) {
      case '/api/status.system.info':
        return this.ok(this.s.systemAtTop ? { ...this.s.system } : { response: this.s.system });
      case '/api/status.wan.connection':
        return this.ok({ response: this.s.wan });
      case '/api/info.location':
        return this.ok(this.locationBody());
      default:
        return fail('Unknown API', 404);
    }
  }

  private ok(fields: Record<string, unknown>): RouterReply {
    return { status: 200, body: { stat: 'ok', ...fields }, outcome: 'ok' };
  }

  private login(req: RouterRequest): RouterReply {
    if (req.httpMethod !== 'POST') return fail('Method not allowed', 405);
    if (this.s.loginNotJson) {
      return { status: 200, body: '<html><body>Web Admin</body></html>', outcome: 'page' };
    }
    let body: unknown;
    try {
      body = JSON.parse(req.body);
    } catch {
      body = null;
    }
    const b = (typeof body === 'object' && body !== null ? body : {}) as Record<string, unknown>;
    if (b.username !== this.s.username || b.password !== this.s.password) {
      return { ...fail('Invalid username or password'), outcome: 'login refused' };
    }
    if (this.s.loginStat !== null) {
      return { status: 200, body: { stat: this.s.loginStat }, outcome: `stat ${this.s.loginStat}` };
    }
    const token = randomBytes(18).toString('base64url');
    this.tokens.add(token);
    const reply: RouterReply = { status: 200, body: { stat: 'ok' }, outcome: 'login ok' };
    if (!this.s.loginNoCookie) {
      reply.headers = { 'Set-Cookie': `bauth=${token}; Path=/; HttpOnly` };
    } else {
      reply.outcome = 'login ok, no cookie';
    }
    return reply;
  }

  private authorised(req: RouterRequest): boolean {
    const cookies = (req.headers.cookie ?? '').split(';').map((c) => c.trim());
    if (cookies.some((c) => c.startsWith('bauth=') && this.tokens.has(c.slice('bauth='.length)))) {
      return true;
    }
    if (req.path !== '/api/info.location') return false;
    const basic = basicCredentials(req.headers.authorization);
    return basic !== null && basic.user === this.s.username && basic.password === this.s.password;
  }

  private locationBody(): Record<string, unknown> {
    const { shape, fix } = this.s.location;
    // A router without a fix answers an empty location.
    const at = fix ?? {};
    switch (shape) {
      case 'response.location':
        return { response: { location: at } };
      case 'response':
        return { response: at };
      case 'location':
        return { location: at };
      case 'top':
        return { ...at };
    }
  }
}
