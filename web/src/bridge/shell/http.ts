// The shell's https fetch. One request is a native request id: `fetch` registers it,
// `fetch_send` waits for the response head, `fetch_read_body` streams the body in Base64
// chunks until null. Failures reject with the shell's error text unchanged; an abort cancels
// the native request and rejects with an AbortError.
import { base64ToBytes, bytesToBase64 } from '../base64';
import { shellInvoke } from './ipc';

export type ShellHeadersInit = Headers | Record<string, string> | [string, string][];

export interface ShellFetchInit {
  method?: string;
  headers?: ShellHeadersInit;
  body?: string | Uint8Array | ArrayBuffer | null;
  signal?: AbortSignal | null;
  redirect?: RequestRedirect;
}

export interface ShellResponse {
  readonly ok: boolean;
  readonly status: number;
  readonly statusText: string;
  readonly url: string;
  readonly headers: Headers;
  text(): Promise<string>;
  json<T = unknown>(): Promise<T>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
}

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError');
}

function headerPairs(headers: ShellHeadersInit | undefined): [string, string][] {
  if (!headers) return [];
  if (headers instanceof Headers) return [...headers.entries()];
  if (Array.isArray(headers)) return headers.map(([name, value]) => [name, value]);
  return Object.entries(headers);
}

function bodyBytes(body: ShellFetchInit['body']): Uint8Array | null {
  if (body === undefined || body === null) return null;
  if (typeof body === 'string') return new TextEncoder().encode(body);
  if (ArrayBuffer.isView(body))
    return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  return new Uint8Array(body);
}

function joinChunks(chunks: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}

// Ties one native request to the caller's signal until the request is over.
class RequestGuard {
  rid: number | null = null;
  private aborted = false;
  private over = false;
  private readonly waiting = new Set<(e: DOMException) => void>();

  constructor(private readonly signal: AbortSignal | null) {
    signal?.addEventListener('abort', this.onAbort);
  }

  private readonly onAbort = (): void => {
    if (this.over) return;
    this.aborted = true;
    this.end();
    if (this.rid !== null) cancel(this.rid);
    for (const reject of this.waiting) reject(abortError());
    this.waiting.clear();
  };

  /** Records the id; a request whose caller already gave up is cancelled at once. */
  started(rid: number): void {
    this.rid = rid;
    if (this.aborted) cancel(rid);
  }

  /** One step of the request; an abort rejects it at once, whatever the shell still does. */
  step<T>(call: () => Promise<T>): Promise<T> {
    if (this.aborted) return Promise.reject(abortError());
    return new Promise<T>((resolve, reject) => {
      this.waiting.add(reject);
      call()
        .then(resolve, reject)
        .finally(() => this.waiting.delete(reject));
    });
  }

  end(): void {
    this.over = true;
    this.signal?.removeEventListener('abort', this.onAbort);
  }
}

function cancel(rid: number): void {
  // The request may have ended on its own meanwhile; its "unknown request" answer is moot.
  shellInvoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
}

export async function fetch(url: string, init: ShellFetchInit = {}): Promise<ShellResponse> {
  const signal = init.signal ?? null;
  if (signal?.aborted) throw abortError();

  const args: Record<string, unknown> = {
    url,
    method: init.method || 'GET',
    headers: headerPairs(init.headers),
  };
  const body = bodyBytes(init.body);
  if (body) args.body = bytesToBase64(body);
  if (init.redirect) args.redirect = init.redirect;

  const guard = new RequestGuard(signal);
  let head: ResponseHead;
  let rid: number;
  try {
    const registered = shellInvoke<number>('plugin:http|fetch', args);
    registered.then((id) => guard.started(id)).catch(() => undefined);
    rid = await guard.step(() => registered);
    head = await guard.step(() => shellInvoke<ResponseHead>('plugin:http|fetch_send', { rid }));
  } catch (e) {
    guard.end();
    throw e;
  }

  let bytes: Promise<Uint8Array> | null = null;
  // The body is read once, on first demand, and kept so every reader gets it.
  const readBody = (): Promise<Uint8Array> =>
    (bytes ??= (async () => {
      const chunks: Uint8Array[] = [];
      try {
        for (;;) {
          const chunk = await guard.step(() =>
            shellInvoke<string | null>('plugin:http|fetch_read_body', { rid }),
          );
          if (chunk === null) break;
          chunks.push(base64ToBytes(chunk));
        }
      } finally {
        guard.end();
      }
      return joinChunks(chunks);
    })());
  const text = async (): Promise<string> => new TextDecoder().decode(await readBody());

  const headers = new Headers();
  for (const [name, value] of head.headers) headers.append(name, value);
  return {
    ok: head.status >= 200 && head.status < 300,
    status: head.status,
    statusText: head.statusText,
    url: head.url,
    headers,
    text,
    json: async <T>() => JSON.parse(await text()) as T,
    arrayBuffer: async () => {
      const b = await readBody();
      return b.buffer.slice(b.byteOffset, b.byteOffset + b.byteLength) as ArrayBuffer;
    },
  };
}
