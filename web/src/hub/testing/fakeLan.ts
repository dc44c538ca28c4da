// A LAN for the discovery and report-target tests: a HubFetch that answers by host and path,
// records every request, can hold a host's answers, and counts requests in flight. A host with
// no answer behaves as an absent one (the connection is refused).
import type { RoutedFetchInit } from '../../bridge/nativeFetch';
import type { RoutedResponse } from '../../bridge/types';
import type { HubFetch } from '../hubClient';

export interface LanRequest {
  url: string;
  host: string;
  path: string;
  method: string;
  headers: Record<string, string>;
  timeoutMs: number | null;
}

export type LanAnswer = { status: number; body: string } | undefined;
export type LanHandler = (request: LanRequest) => LanAnswer;

export function jsonAnswer(value: unknown, status = 200): LanAnswer {
  return { status, body: JSON.stringify(value) };
}

function response(answer: { status: number; body: string }): RoutedResponse {
  return {
    ok: answer.status >= 200 && answer.status < 300,
    status: answer.status,
    text: () => Promise.resolve(answer.body),
    json: <T>() => Promise.resolve(JSON.parse(answer.body) as T),
    getHeader: () => null,
  };
}

/** A hub's answers by path: ping, identity and status, each a value or a handler. */
export interface FakeHub {
  ping?: unknown;
  hubId?: string;
  status?: Record<string, unknown>;
}

export class FakeLan {
  readonly requests: LanRequest[] = [];
  inFlight = 0;
  peak = 0;
  private readonly handlers = new Map<string, LanHandler>();
  private readonly holds = new Map<string, Promise<void>>();

  /** Answers every request to `host`. */
  on(host: string, handler: LanHandler): this {
    this.handlers.set(host, handler);
    return this;
  }

  /** A hub at `host`: the ping record, the identity and the keyed status (401 without a key). */
  hub(host: string, hub: FakeHub): this {
    return this.on(host, (r) => {
      if (r.path === '/api/hub/ping') return jsonAnswer(hub.ping ?? { ok: true, version: '2.4.1' });
      if (r.path === '/api/hub/identity' && hub.hubId) return jsonAnswer({ hubId: hub.hubId });
      if (r.path === '/api/hub/status' && hub.status) {
        if (!r.headers['x-zorv-key']) return jsonAnswer({ error: 'key' }, 401);
        return jsonAnswer(hub.status);
      }
      return jsonAnswer({ error: 'not found' }, 404);
    });
  }

  /** Holds every answer of `host` until the returned function is called. */
  hold(host: string): () => void {
    let release = () => {};
    this.holds.set(host, new Promise<void>((r) => (release = r)));
    return () => {
      this.holds.delete(host);
      release();
    };
  }

  to(host: string): LanRequest[] {
    return this.requests.filter((r) => r.host === host);
  }

  readonly fetchFn: HubFetch = async (url: string, init: RoutedFetchInit = {}) => {
    const u = new URL(url);
    const request: LanRequest = {
      url,
      host: u.hostname,
      path: u.pathname,
      method: init.method ?? 'GET',
      headers: { ...(init.headers ?? {}) },
      timeoutMs: init.timeoutMs ?? null,
    };
    this.requests.push(request);
    this.inFlight++;
    this.peak = Math.max(this.peak, this.inFlight);
    try {
      const held = this.holds.get(request.host);
      if (held) await held;
      // Answers come back on a later turn, as the network's do.
      await new Promise((r) => setTimeout(r, 0));
      const answer = this.handlers.get(request.host)?.(request);
      if (!answer) throw new Error('connect: Connection refused');
      return response(answer);
    } finally {
      this.inFlight--;
    }
  };
}
