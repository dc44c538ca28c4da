// The page through WebKit's remote inspector (the program started with
// WEBKIT_INSPECTOR_HTTP_SERVER on a loopback port): scripts run in the page, and its JavaScript
// heap read from the engine's memory tracker after a full collection. WebKit gives the page itself no
// figure of its heap, and WebKitWebDriver cannot drive a program whose inspector serves HTTP,
// so the soak drives the page through this one connection too.

type Message = {
  id?: number;
  method?: string;
  params?: Record<string, unknown>;
  result?: unknown;
  error?: unknown;
};

export class Inspector {
  private next = 0;
  private readonly waiting = new Map<
    number,
    { ok: (m: Message) => void; fail: (e: Error) => void }
  >();
  private closed: Error | undefined;
  private readonly listeners = new Set<(m: Message) => void>();

  private constructor(
    private readonly ws: WebSocket,
    private readonly target: string,
  ) {}

  /** Connects to the first page the server lists, once its page target is announced. */
  static async connect(port: number, timeoutMs = 240_000): Promise<Inspector> {
    const end = Date.now() + timeoutMs;
    let path: string | undefined;
    let last = '';
    while (!path) {
      try {
        last = await (
          await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(5000) })
        ).text();
        path = /\/socket\/\d+\/\d+\/WebPage\b/.exec(last)?.[0];
      } catch (e) {
        last = e instanceof Error ? e.message : String(e);
      }
      if (!path) {
        if (Date.now() > end) throw new Error(`no page at the inspector: ${last.slice(0, 200)}`);
        await new Promise((r) => setTimeout(r, 500));
      }
    }
    const ws = new WebSocket(`ws://127.0.0.1:${port}${path}`);
    const target = await new Promise<string>((ok, fail) => {
      const timer = setTimeout(
        () => fail(new Error('the inspector announced no page target')),
        60_000,
      );
      ws.onerror = () => fail(new Error('the inspector socket failed'));
      ws.onmessage = (e) => {
        const m = JSON.parse(String(e.data)) as Message;
        const info = (m.params?.targetInfo ?? {}) as { targetId?: string; type?: string };
        if (m.method === 'Target.targetCreated' && info.type === 'page' && info.targetId) {
          clearTimeout(timer);
          ok(info.targetId);
        }
      };
    });
    const inspector = new Inspector(ws, target);
    ws.onmessage = (e) => inspector.deliver(JSON.parse(String(e.data)) as Message);
    ws.onclose = (e) =>
      inspector.fail(new Error(`the inspector socket closed (${e.code} ${e.reason})`));
    ws.onerror = () => inspector.fail(new Error('the inspector socket failed'));
    return inspector;
  }

  private fail(e: Error): void {
    this.closed = e;
    for (const w of this.waiting.values()) w.fail(e);
    this.waiting.clear();
  }

  private deliver(m: Message): void {
    if (m.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(String(m.params?.message)) as Message;
      if (inner.id !== undefined) {
        const w = this.waiting.get(inner.id);
        this.waiting.delete(inner.id);
        w?.ok(inner);
      } else {
        for (const l of this.listeners) l(inner);
      }
    }
  }

  /** One command to the page's own agents (Runtime, Heap). */
  send(method: string, params: object = {}, timeoutMs = 120_000): Promise<Message> {
    if (this.closed) return Promise.reject(this.closed);
    const id = ++this.next;
    return new Promise<Message>((ok, fail) => {
      const timer = setTimeout(() => {
        this.waiting.delete(id);
        fail(new Error(`${method}: no answer in ${timeoutMs / 1000} s`));
      }, timeoutMs);
      this.waiting.set(id, {
        ok: (m) => {
          clearTimeout(timer);
          if (m.error) fail(new Error(`${method}: ${JSON.stringify(m.error)}`));
          else ok(m);
        },
        fail: (e) => {
          clearTimeout(timer);
          fail(e);
        },
      });
      const message = JSON.stringify({ id, method, params });
      this.ws.send(
        JSON.stringify({
          id: ++this.next,
          method: 'Target.sendMessageToTarget',
          params: { targetId: this.target, message },
        }),
      );
    });
  }

  /** The value of an expression in the page (JSON-able); a thrown error rejects. */
  async evaluate<T = unknown>(expression: string): Promise<T> {
    const m = await this.send('Runtime.evaluate', { expression, returnByValue: true });
    const r = m.result as {
      result?: { value?: unknown; description?: string };
      wasThrown?: boolean;
    };
    if (r.wasThrown) throw new Error(`in the page: ${r.result?.description ?? 'an error'}`);
    return r.result?.value as T;
  }

  get usable(): boolean {
    return !this.closed;
  }

  /** The next event `method` from the page's agents. */
  private event(method: string, timeoutMs: number): Promise<Message> {
    return new Promise((ok, fail) => {
      const timer = setTimeout(() => {
        this.listeners.delete(l);
        fail(new Error(`no ${method} in ${timeoutMs / 1000} s`));
      }, timeoutMs);
      const l = (m: Message) => {
        if (m.method !== method) return;
        clearTimeout(timer);
        this.listeners.delete(l);
        ok(m);
      };
      this.listeners.add(l);
    });
  }

  /**
   * The page's JavaScript heap in bytes after a full collection: the "javascript" figure of
   * the engine's memory tracker. (A heap snapshot of the signed-in app ended the web process
   * here, so none is taken.)
   */
  async heapBytes(): Promise<number> {
    await this.send('Heap.enable');
    try {
      await this.send('Heap.gc');
    } finally {
      await this.send('Heap.disable').catch(() => undefined);
    }
    await this.send('Memory.enable');
    try {
      const update = this.event('Memory.trackingUpdate', 30_000);
      await this.send('Memory.startTracking');
      const m = await update;
      await this.send('Memory.stopTracking');
      const event = m.params?.event as
        { categories?: { type: string; size: number }[] } | undefined;
      const js = event?.categories?.find((c) => c.type === 'javascript');
      if (!js) throw new Error('the memory tracker has no javascript figure');
      return js.size;
    } finally {
      await this.send('Memory.disable').catch(() => undefined);
    }
  }

  close(): void {
    this.ws.onclose = null;
    this.ws.close();
  }
}
