// A small W3C WebDriver client over fetch, for WebKitWebDriver on loopback: sessions, element
// look-up through page scripts, clicks and key input as a user gives them, scripts, and
// screenshots. Only what the burst-pipe run needs.

/** The key under which W3C WebDriver passes an element reference. */
export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export type ElementRef = { [ELEMENT_KEY]: string };

export class WebDriverError extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

export function isElement(v: unknown): v is ElementRef {
  return (
    typeof v === 'object' &&
    v !== null &&
    typeof (v as Record<string, unknown>)[ELEMENT_KEY] === 'string'
  );
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

export class WebDriver {
  constructor(readonly base: string) {}

  async call<T = unknown>(
    method: string,
    path: string,
    body?: unknown,
    timeoutMs = 60_000,
  ): Promise<T> {
    const res = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const text = await res.text();
    let json: { value?: unknown } = {};
    try {
      json = text ? (JSON.parse(text) as { value?: unknown }) : {};
    } catch {
      throw new WebDriverError(
        res.status,
        'unknown error',
        `${method} ${path}: HTTP ${res.status} ${text.slice(0, 200)}`,
      );
    }
    if (!res.ok) {
      const v = (json.value ?? {}) as { error?: string; message?: string };
      throw new WebDriverError(
        res.status,
        v.error ?? 'unknown error',
        `${method} ${path}: ${v.error ?? res.status}: ${v.message ?? ''}`,
      );
    }
    return json.value as T;
  }

  /** Waits until the driver answers its status call. */
  async ready(timeoutMs: number): Promise<void> {
    const end = Date.now() + timeoutMs;
    for (;;) {
      try {
        await this.call('GET', '/status', undefined, 2000);
        return;
      } catch (e) {
        if (Date.now() > end) throw e;
        await sleep(100);
      }
    }
  }

  // Making a session starts the program and waits for its first page: minutes on a machine
  // that is busy with other runs' builds and stand-ins.
  async session(capabilities: Record<string, unknown>): Promise<Session> {
    const s = await this.call<{ sessionId: string }>(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: capabilities } },
      300_000,
    );
    return new Session(this, s.sessionId);
  }
}

export class Session {
  constructor(
    readonly driver: WebDriver,
    readonly id: string,
  ) {}

  private call<T = unknown>(
    method: string,
    path: string,
    body?: unknown,
    timeoutMs?: number,
  ): Promise<T> {
    return this.driver.call<T>(method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  timeouts(t: { script?: number; pageLoad?: number; implicit?: number }): Promise<unknown> {
    return this.call('POST', '/timeouts', t);
  }

  /** Runs `script` as a function body in the page; element references pass both ways. */
  execute<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call<T>('POST', '/execute/sync', { script, args });
  }

  /** As `execute`, finished when the script calls its last argument. */
  executeAsync<T = unknown>(script: string, args: unknown[] = []): Promise<T> {
    return this.call<T>('POST', '/execute/async', { script, args });
  }

  /** Clicks the element. The driver scrolls it only to the window's lower edge, where the
   *  program's bottom bar stays over the page: a click the bar intercepts is tried once more with
   *  the element in the middle of the window, where a user would scroll it before clicking. */
  async click(el: ElementRef): Promise<unknown> {
    const path = `/element/${el[ELEMENT_KEY]}/click`;
    try {
      return await this.call('POST', path, {});
    } catch (e) {
      if (!(e instanceof WebDriverError && /intercepted/.test(e.code))) throw e;
      await this.execute("arguments[0].scrollIntoView({ block: 'center' });", [el]);
      return this.call('POST', path, {});
    }
  }

  /** Types `text` into the element as key strokes (focus first, as a user would). */
  sendKeys(el: ElementRef, text: string): Promise<unknown> {
    return this.call('POST', `/element/${el[ELEMENT_KEY]}/value`, { text });
  }

  /** A real mouse click at a point of the viewport: it lands on whatever is on top there. */
  clickAt(x: number, y: number): Promise<void> {
    return this.mouseAt(x, y, [
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ]);
  }

  /** Moves the mouse to a point of the viewport, pressing nothing. */
  pointAt(x: number, y: number): Promise<void> {
    return this.mouseAt(x, y, []);
  }

  private async mouseAt(x: number, y: number, then: object[]): Promise<void> {
    await this.call('POST', '/actions', {
      actions: [
        {
          type: 'pointer',
          id: 'mouse',
          parameters: { pointerType: 'mouse' },
          actions: [
            {
              type: 'pointerMove',
              duration: 0,
              origin: 'viewport',
              x: Math.round(x),
              y: Math.round(y),
            },
            ...then,
          ],
        },
      ],
    });
    await this.call('DELETE', '/actions');
  }

  clear(el: ElementRef): Promise<unknown> {
    return this.call('POST', `/element/${el[ELEMENT_KEY]}/clear`, {});
  }

  text(el: ElementRef): Promise<string> {
    return this.call<string>('GET', `/element/${el[ELEMENT_KEY]}/text`);
  }

  property(el: ElementRef, name: string): Promise<unknown> {
    return this.call('GET', `/element/${el[ELEMENT_KEY]}/property/${encodeURIComponent(name)}`);
  }

  refresh(): Promise<unknown> {
    return this.call('POST', '/refresh', {});
  }

  /** The window's picture, PNG bytes. */
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.call<string>('GET', '/screenshot'), 'base64');
  }

  async close(): Promise<void> {
    await this.call('DELETE', '', undefined, 20_000).catch(() => undefined);
  }
}
