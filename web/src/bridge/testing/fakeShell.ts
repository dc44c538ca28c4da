// A stand-in for the desktop shell in vitest: the injected IPC object and the shell flag
// (installable separately), a command table, a call log, native events and the https fetch
// plug-in. Values cross it as JSON text, as they cross the real channel, so a value the shell
// could not carry fails here too. It resets itself after every test.
//
//   const shell = setupFakeShell();                      // both installed before each test
//   shell.answer('local_ipv4s', ['192.168.1.10']);      // it and default_gateways are [] unless set
//   shell.answer('raw_linktap_post', failWith('gateway unreachable'));
//   shell.answer('lan_http_request', (args) => ({ status: 200, body: String(args.url), headers: {} }));
//   shell.http.route('https://cloud.test/a', { status: 200, body: '{"ok":true}' });
//   shell.emit('flood-alarm', null);
//   shell.secrets.items.set('sh_auth_key', 'k');       // the protected store, plugin:secrets|*
//   shell.secrets.failNextSet('sh_auth_key', 'Secret store unavailable: locked');
import { afterEach, beforeEach } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../base64';
import type { ShellEvent, ShellIpc, ShellUnlisten } from '../shell/ipc';

export type FakeArgs = Readonly<Record<string, unknown>>;

const FAILURE = Symbol('fake shell failure');

/** A command answer that rejects with `text`, a plain string, as the shell does. */
export interface FakeFailure {
  readonly [FAILURE]: string;
}

export function failWith(text: string): FakeFailure {
  return { [FAILURE]: text };
}

function isFailure(v: unknown): v is FakeFailure {
  return typeof v === 'object' && v !== null && FAILURE in v;
}

export type FakeHandler = (args: FakeArgs) => unknown;

/**
 * A value, a failure, or a function of the arguments giving either (or a promise of one).
 * A function that throws rejects the call with what it threw.
 */
export type FakeAnswer = FakeHandler | FakeFailure | object | string | number | boolean | null;

export interface FakeCall {
  cmd: string;
  /** The arguments as the JSON text the shell received. */
  args: string;
}

export interface FakeHttpResponse {
  status?: number;
  statusText?: string;
  /** The final URL; the request's when absent. */
  url?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array;
  /** Bytes per `fetch_read_body` chunk (64 KiB when absent). */
  chunkSize?: number;
}

/** Holds the request open until it is cancelled. */
export const HANG = 'hang';

export type FakeHttpReply =
  | FakeHttpResponse
  | FakeFailure
  | typeof HANG
  | ((request: FakeHttpRequest) => FakeHttpResponse | FakeFailure | typeof HANG);

/** One request as the plug-in received it. */
export interface FakeHttpRequest {
  readonly rid: number;
  readonly url: string;
  readonly init: {
    method: string;
    headers: [string, string][];
    /** The body as UTF-8 text, or null without one. */
    body: string | null;
    bodyBytes: Uint8Array | null;
    redirect: string | null;
  };
  /** True once `fetch_cancel` arrived for it. */
  cancelled: boolean;
}

type Route = { match: (url: string) => boolean; reply: FakeHttpReply };

interface LiveRequest {
  request: FakeHttpRequest;
  state: 'registered' | 'sending' | 'body' | 'done';
  body: Uint8Array;
  offset: number;
  chunkSize: number;
  hung: ((text: string) => void) | null;
}

const HTTP_SCOPE = 'https://*/*';
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;

function jsonCopy(value: unknown): unknown {
  const text = JSON.stringify(value);
  return text === undefined ? null : (JSON.parse(text) as unknown);
}

class FakeHttpPlugin {
  readonly requests: FakeHttpRequest[] = [];
  private routes: Route[] = [];
  private live = new Map<number, LiveRequest>();
  private nextRid = 1;

  /** Answers requests to `url` (exact text, a pattern or a test). The latest route wins. */
  route(url: string | RegExp | ((url: string) => boolean), reply: FakeHttpReply): void {
    const match =
      typeof url === 'string'
        ? (u: string) => u === url
        : url instanceof RegExp
          ? (u: string) => url.test(u)
          : url;
    this.routes.unshift({ match, reply });
  }

  reset(): void {
    for (const live of this.live.values())
      live.hung?.('plugin:http|fetch_send: the page went away');
    this.routes = [];
    this.live.clear();
    this.requests.length = 0;
    this.nextRid = 1;
  }

  handle(cmd: string, args: FakeArgs): unknown {
    const op = cmd.slice('plugin:http|'.length);
    if (op === 'fetch') return this.fetch(args);
    const rid = args.rid as number;
    const live = this.live.get(rid);
    if (!live || live.state === 'done') return failWith(`${cmd}: unknown request ${rid}`);
    switch (op) {
      case 'fetch_send':
        return this.send(live);
      case 'fetch_read_body':
        return this.readBody(cmd, live);
      case 'fetch_cancel':
        live.request.cancelled = true;
        live.state = 'done';
        live.hung?.('plugin:http|fetch_send: the request was cancelled');
        return null;
      case 'fetch_cancel_body':
        live.state = 'done';
        return null;
      default:
        return failWith(`unknown command: ${cmd}`);
    }
  }

  private fetch(args: FakeArgs): unknown {
    const url = String(args.url);
    if (!/^https:\/\//i.test(url)) {
      return failWith(`plugin:http|fetch: URL outside the scope ${HTTP_SCOPE}: ${url}`);
    }
    const headers = (args.headers ?? []) as [string, string][];
    for (const [name, value] of headers) {
      if (!TOKEN.test(name) || /[\r\n\0]/.test(value)) {
        return failWith(`plugin:http|fetch: invalid header ${name}`);
      }
    }
    const bodyBytes = typeof args.body === 'string' ? base64ToBytes(args.body) : null;
    const request: FakeHttpRequest = {
      rid: this.nextRid++,
      url,
      init: {
        method: String(args.method ?? 'GET'),
        headers,
        body: bodyBytes ? new TextDecoder().decode(bodyBytes) : null,
        bodyBytes,
        redirect: typeof args.redirect === 'string' ? args.redirect : null,
      },
      cancelled: false,
    };
    this.requests.push(request);
    this.live.set(request.rid, {
      request,
      state: 'registered',
      body: new Uint8Array(),
      offset: 0,
      chunkSize: 64 * 1024,
      hung: null,
    });
    return request.rid;
  }

  private send(live: LiveRequest): unknown {
    if (live.state !== 'registered') return failWith(`plugin:http|fetch_send: already sent`);
    live.state = 'sending';
    const route = this.routes.find((r) => r.match(live.request.url));
    if (!route) {
      live.state = 'done';
      return failWith(`plugin:http|fetch_send: no fake route for ${live.request.url}`);
    }
    const reply = typeof route.reply === 'function' ? route.reply(live.request) : route.reply;
    if (reply === HANG) {
      return new Promise((_, reject) => {
        live.hung = reject;
      });
    }
    if (isFailure(reply)) {
      live.state = 'done';
      return reply;
    }
    const body = reply.body ?? '';
    live.body = typeof body === 'string' ? new TextEncoder().encode(body) : body;
    live.chunkSize = reply.chunkSize ?? live.chunkSize;
    live.state = 'body';
    const headers = Array.isArray(reply.headers)
      ? reply.headers
      : Object.entries(reply.headers ?? {});
    return {
      status: reply.status ?? 200,
      statusText: reply.statusText ?? '',
      url: reply.url ?? live.request.url,
      headers,
    };
  }

  private readBody(cmd: string, live: LiveRequest): unknown {
    if (live.state !== 'body') return failWith(`${cmd}: unknown request ${live.request.rid}`);
    if (live.offset >= live.body.length) {
      live.state = 'done';
      return null;
    }
    const chunk = live.body.subarray(live.offset, live.offset + live.chunkSize);
    live.offset += chunk.length;
    return bytesToBase64(chunk);
  }
}

const SECRET_KEY = /^[A-Za-z0-9_.:-]{1,256}$/;

/** The protected secret store (`plugin:secrets|*`): a map, with failures on request. */
class FakeSecretsPlugin {
  readonly items = new Map<string, string>();
  private unavailableText: string | null = null;
  private failingSets = new Map<string, string>();

  /** Every call rejects with `text` (no keyring on the bus, a locked one) until reset. */
  unavailable(text: string): void {
    this.unavailableText = text;
  }

  /** The next `set` of `key` rejects with `text`; later ones store again. */
  failNextSet(key: string, text: string): void {
    this.failingSets.set(key, text);
  }

  reset(): void {
    this.items.clear();
    this.unavailableText = null;
    this.failingSets.clear();
  }

  handle(cmd: string, args: FakeArgs): unknown {
    if (this.unavailableText !== null) return failWith(this.unavailableText);
    const op = cmd.slice('plugin:secrets|'.length);
    if (op === 'get_all') return Object.fromEntries(this.items);
    if (op === 'clear') {
      this.items.clear();
      return null;
    }
    if (op !== 'set' && op !== 'remove') return failWith(`${cmd} is not available in this shell`);
    for (const key of op === 'set' ? ['key', 'value'] : ['key']) {
      const v = args[key];
      if (v === undefined || v === null) return failWith(`${cmd}: missing argument ${key}`);
      if (typeof v !== 'string') return failWith(`${cmd}: argument ${key} must be a text`);
    }
    const key = args.key as string;
    if (!SECRET_KEY.test(key)) return failWith('invalid secret key');
    if (op === 'remove') {
      this.items.delete(key);
      return null;
    }
    const failure = this.failingSets.get(key);
    if (failure !== undefined) {
      this.failingSets.delete(key);
      return failWith(failure);
    }
    this.items.set(key, args.value as string);
    return null;
  }
}

interface Listener {
  id: number;
  event: string;
  handler: (event: ShellEvent) => void;
}

export interface InstallOptions {
  /** The injected IPC object (default true). */
  ipc?: boolean;
  /** The shell's window flag (default true). */
  flag?: boolean;
}

// A page that looks for devices by itself must find this machine's network empty unless a test
// says otherwise, so no test reaches the real LAN.
const NETWORK_DEFAULTS: Readonly<Record<string, unknown>> = Object.freeze({
  default_gateways: [],
  local_ipv4s: [],
});

export class FakeShell {
  /** Every command call, in order. */
  readonly calls: FakeCall[] = [];
  /** The https fetch plug-in (`plugin:http|*`), unless the table answers those commands. */
  readonly http = new FakeHttpPlugin();
  /** The protected secret store (`plugin:secrets|*`), unless the table answers those commands. */
  readonly secrets = new FakeSecretsPlugin();
  private table = new Map<string, FakeAnswer>();
  private listeners: Listener[] = [];
  private nextListenerId = 1;

  private readonly ipc: ShellIpc = Object.freeze({
    invoke: (cmd: string, args?: Record<string, unknown>) => this.invoke(cmd, args),
    listen: (event: string, handler: (event: ShellEvent) => void) => this.listen(event, handler),
  });

  install({ ipc = true, flag = true }: InstallOptions = {}): this {
    if (ipc) this.installIpc();
    if (flag) this.installFlag();
    return this;
  }

  installIpc(): this {
    Object.defineProperty(window, '__BERTHLARK_IPC__', { value: this.ipc, configurable: true });
    return this;
  }

  installFlag(): this {
    Object.defineProperty(window, '__BERTHLARK_SHELL__', { value: true, configurable: true });
    return this;
  }

  uninstall(): this {
    Reflect.deleteProperty(window, '__BERTHLARK_IPC__');
    Reflect.deleteProperty(window, '__BERTHLARK_SHELL__');
    return this;
  }

  /** Uninstalls and forgets answers, calls, listeners and HTTP state. */
  reset(): this {
    this.uninstall();
    this.table.clear();
    this.calls.length = 0;
    this.listeners = [];
    this.nextListenerId = 1;
    this.http.reset();
    this.secrets.reset();
    return this;
  }

  answer(cmd: string, answer: FakeAnswer): this {
    this.table.set(cmd, answer);
    return this;
  }

  answers(table: Record<string, FakeAnswer>): this {
    for (const [cmd, answer] of Object.entries(table)) this.answer(cmd, answer);
    return this;
  }

  /** The calls of one command, their arguments parsed. */
  callsOf(cmd: string): FakeArgs[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => JSON.parse(c.args) as FakeArgs);
  }

  /** Delivers a native event to its listeners, in the order they subscribed. */
  emit(event: string, payload: unknown): void {
    for (const l of this.listeners.filter((x) => x.event === event)) {
      l.handler({ event, id: l.id, payload: jsonCopy(payload) });
    }
  }

  listenerCount(event: string): number {
    return this.listeners.filter((l) => l.event === event).length;
  }

  private async invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    const text = JSON.stringify(args ?? {});
    this.calls.push({ cmd, args: text });
    const received = JSON.parse(text) as FakeArgs;
    let result: unknown;
    if (this.table.has(cmd)) {
      const answer = this.table.get(cmd);
      result = typeof answer === 'function' ? await (answer as FakeHandler)(received) : answer;
    } else if (cmd in NETWORK_DEFAULTS) {
      result = NETWORK_DEFAULTS[cmd];
    } else if (cmd.startsWith('plugin:http|')) {
      result = await this.http.handle(cmd, received);
    } else if (cmd.startsWith('plugin:secrets|')) {
      result = this.secrets.handle(cmd, received);
    } else {
      throw `unknown command: ${cmd}`;
    }
    if (isFailure(result)) throw result[FAILURE];
    return jsonCopy(result);
  }

  private async listen(event: string, handler: (e: ShellEvent) => void): Promise<ShellUnlisten> {
    const listener = { id: this.nextListenerId++, event, handler };
    this.listeners.push(listener);
    // Like a strict shell, a second unlisten of the same subscription is refused.
    return async () => {
      if (!this.listeners.includes(listener)) throw `listener ${listener.id} is not subscribed`;
      this.listeners = this.listeners.filter((l) => l !== listener);
    };
  }
}

export const fakeShell = new FakeShell();

/**
 * Installs the fake shell before each test of the calling file (both parts by default; pass
 * `{ ipc: false, flag: false }` for a page outside the shell).
 */
export function setupFakeShell(options: InstallOptions = {}): FakeShell {
  beforeEach(() => {
    fakeShell.reset().install(options);
  });
  return fakeShell;
}

// Whatever a test installed or answered is gone before the next one.
afterEach(() => {
  fakeShell.reset();
});
