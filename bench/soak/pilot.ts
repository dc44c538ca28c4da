// The page driven as a user drives it, by what it says: buttons, tabs and menu items found by
// their text and clicked, fields found by their labels and typed into (the value set as the
// browser sets it, then the input event React listens for). Every wait polls until a deadline
// that is a failure bound only.
import type { Inspector } from './inspector.js';

const WAIT_MS = 120_000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

const HELPERS = `
  const norm = (s) => String(s == null ? '' : s).replace(/\\s+/g, ' ').trim();
  const visible = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
  const text = (el) => norm(el.innerText);
`;
const CLICKABLE =
  'button, a, [role=button], [role=menuitem], [role=tab], [role=option], label, summary';

export class Pilot {
  private page: Inspector | undefined;

  /** `connect` opens the page's inspector: again whenever the connection was lost. */
  constructor(private readonly connect: () => Promise<Inspector>) {}

  private async inspector(): Promise<Inspector> {
    if (!this.page?.usable) {
      this.page?.close();
      this.page = await this.connect();
    }
    return this.page;
  }

  /** A function body run in the page with `args` bound; its return value comes back. */
  async run<T>(body: string, ...args: unknown[]): Promise<T> {
    const page = await this.inspector();
    return page.evaluate<T>(`(function () { ${body} }).apply(null, ${JSON.stringify(args)})`);
  }

  /** The page's JavaScript heap in bytes, or null (said why) when it could not be read. */
  async heapBytes(): Promise<number | null> {
    try {
      return await (await this.inspector()).heapBytes();
    } catch (e) {
      console.log(
        `soak: the page's heap could not be read: ${e instanceof Error ? e.message : String(e)}`,
      );
      return null;
    }
  }

  close(): void {
    this.page?.close();
  }

  bodyText(): Promise<string> {
    return this.run<string>('return document.body ? document.body.innerText : "";');
  }

  async until(what: string, probe: () => Promise<boolean>, timeoutMs = WAIT_MS): Promise<void> {
    const end = Date.now() + timeoutMs;
    let last = '';
    for (;;) {
      try {
        if (await probe()) return;
      } catch (e) {
        last = ` (last error: ${e instanceof Error ? e.message : String(e)})`;
      }
      if (Date.now() > end) throw new Error(`${what}: not within ${timeoutMs / 1000} s${last}`);
      await sleep(250);
    }
  }

  waitText(want: string, timeoutMs?: number): Promise<void> {
    return this.until(
      `"${want}" on screen`,
      async () => (await this.bodyText()).includes(want),
      timeoutMs,
    );
  }

  waitGone(want: string, timeoutMs?: number): Promise<void> {
    return this.until(
      `"${want}" gone`,
      async () => !(await this.bodyText()).includes(want),
      timeoutMs,
    );
  }

  /** Clicks the visible element saying `want` (an exact match first, then the shortest holder). */
  clickText(want: string, selector = CLICKABLE, timeoutMs?: number): Promise<void> {
    return this.until(
      `a "${want}" to click`,
      () =>
        this.run<boolean>(
          `${HELPERS}
          const [want, selector] = arguments;
          const els = [...document.querySelectorAll(selector)].filter(visible);
          const el = els.find((e) => text(e) === want) ||
            els.filter((e) => text(e).includes(want)).sort((a, b) => text(a).length - text(b).length)[0];
          if (!el || el.disabled) return false;
          el.click();
          return true;`,
          want,
          selector,
        ),
      timeoutMs,
    );
  }

  /** Types `value` into the input its label `want` holds. */
  fillField(want: string, value: string): Promise<void> {
    return this.until(`a field "${want}"`, () =>
      this.run<boolean>(
        `${HELPERS}
        const [want, value] = arguments;
        const label = [...document.querySelectorAll('label')].find((l) => visible(l) && text(l).startsWith(want));
        const input = label && (label.control || label.querySelector('input'));
        if (!input) return false;
        input.focus();
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
        return input.value === value;`,
        want,
        value,
      ),
    );
  }
}
