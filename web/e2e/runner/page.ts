// The page as a user meets it: texts on screen, buttons and links found by what they say,
// fields found by their labels, typing and choosing. Every wait polls until its deadline,
// which is a failure bound only.
import { isElement, WebDriverError, type ElementRef, type Session } from './webdriver.js';

// A step's waits, sized for a shared machine several times slower than a developer's.
export const STEP_WAIT_MS = 120_000;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Polls `probe` until it gives something other than undefined/false/null, or fails with `what`. */
export async function until<T>(
  what: string,
  probe: () => Promise<T | undefined | null | false>,
  timeoutMs = STEP_WAIT_MS,
  everyMs = 250,
): Promise<T> {
  const end = Date.now() + timeoutMs;
  let last: unknown;
  for (;;) {
    try {
      const v = await probe();
      if (v !== undefined && v !== null && v !== false) return v;
      last = undefined;
    } catch (e) {
      last = e;
    }
    if (Date.now() >= end) {
      const why = last instanceof Error ? ` (last error: ${last.message})` : '';
      throw new Error(`${what}: not within ${Math.round(timeoutMs / 1000)} s${why}`);
    }
    await sleep(everyMs);
  }
}

// Shared by the page scripts: normalised text, visibility, and an element's own label (its
// text without decorations marked aria-hidden).
const HELPERS = `
  const norm = (s) => String(s == null ? '' : s).replace(/\\s+/g, ' ').trim();
  const visible = (el) => {
    if (el.tagName === 'OPTION') { const s = el.closest('select'); return !!s && s.getClientRects().length > 0; }
    if (!el.getClientRects().length) return false;
    const st = getComputedStyle(el);
    return st.visibility !== 'hidden';
  };
  const label = (el) => {
    const c = el.cloneNode(true);
    c.querySelectorAll('[aria-hidden="true"]').forEach((n) => n.remove());
    return norm(c.textContent);
  };
`;

// The clickable (or readable) element that says `want`: an exact match of its text first, then
// of its label, then the smallest element whose text holds it.
const FIND_SCRIPT = `${HELPERS}
  const [want, selector] = arguments;
  const kinds = selector || 'button, a, [role=button], [role=menuitem], [role=tab], [role=option], option, label, summary, input[type=checkbox], input[type=radio]';
  const els = [...document.querySelectorAll(kinds)].filter(visible);
  const text = (el) => norm(el.innerText !== undefined ? el.innerText : el.textContent);
  return els.find((el) => text(el) === want)
    || els.find((el) => label(el) === want)
    || els.filter((el) => text(el).includes(want)).sort((a, b) => text(a).length - text(b).length)[0]
    || null;
`;

// The form control that a visible text labels: a control with that aria-label; else, from the
// innermost element whose text holds `want`, its label's control or the controls that follow
// it inside the nearest enclosing block that has enough of them. `index` picks among those.
const FIELD_SCRIPT = `${HELPERS}
  const [want, index] = arguments;
  const controls = 'input:not([type=hidden]), select, textarea';
  const aria = [...document.querySelectorAll(controls)].filter((e) => visible(e) && norm(e.getAttribute('aria-label')) === want);
  if (aria.length) return aria[index] || null;
  const holds = (el) => norm(el.textContent).includes(want);
  const all = [...document.body.querySelectorAll('*')].filter((el) => visible(el) && holds(el) && ![...el.children].some(holds));
  // A text that is the whole label goes before one that merely mentions it.
  all.sort((a, b) => (norm(b.textContent) === want) - (norm(a.textContent) === want));
  for (const anchor of all) {
    const lab = anchor.closest('label');
    if (lab && lab.control && index === 0) return lab.control;
    // Up to three blocks out: a label's further controls (minutes, then seconds) sit beside it.
    let levels = 0;
    for (let box = anchor; box && box !== document.body.parentElement && levels < 4; box = box.parentElement) {
      const found = [...box.querySelectorAll(controls)].filter((c) => visible(c) &&
        (anchor.contains(c) || (anchor.compareDocumentPosition(c) & Node.DOCUMENT_POSITION_FOLLOWING)));
      if (found.length > index) return found[index];
      if (found.length) levels += 1;
    }
  }
  return null;
`;

const OPTION_SCRIPT = `${HELPERS}
  const [select, want] = arguments;
  return [...select.options].find((o) => norm(o.textContent) === want) || null;
`;

export class Page {
  /** Why the last click attempt did not land, for the failure text. */
  private missed = '';

  constructor(readonly session: Session) {}

  run<T = unknown>(script: string, ...args: unknown[]): Promise<T> {
    return this.session.execute<T>(script, args);
  }

  bodyText(): Promise<string> {
    return this.run<string>('return document.body ? document.body.innerText : "";');
  }

  async waitText(text: string, timeoutMs = STEP_WAIT_MS): Promise<void> {
    await until(
      `"${text}" on screen`,
      async () => (await this.bodyText()).includes(text),
      timeoutMs,
    );
  }

  async waitTexts(texts: string[], timeoutMs = STEP_WAIT_MS): Promise<void> {
    for (const t of texts) await this.waitText(t, timeoutMs);
  }

  async waitGone(text: string, timeoutMs = STEP_WAIT_MS): Promise<void> {
    await until(
      `"${text}" gone from the screen`,
      async () => !(await this.bodyText()).includes(text),
      timeoutMs,
    );
  }

  async find(text: string, selector?: string): Promise<ElementRef | null> {
    const el = await this.run(FIND_SCRIPT, text, selector ?? null);
    return isElement(el) ? el : null;
  }

  async css(selector: string): Promise<ElementRef | null> {
    const el = await this.run(
      `${HELPERS} return [...document.querySelectorAll(arguments[0])].find(visible) || null;`,
      selector,
    );
    return isElement(el) ? el : null;
  }

  /** Clicks what says `text` once it shows; a click that lands on something else is retried. */
  async clickText(
    text: string,
    opts: { selector?: string; timeoutMs?: number } = {},
  ): Promise<void> {
    await this.clickWith(`"${text}"`, () => this.find(text, opts.selector), opts.timeoutMs);
  }

  async clickCss(selector: string, timeoutMs?: number): Promise<void> {
    await this.clickWith(selector, () => this.css(selector), timeoutMs);
  }

  private async clickWith(
    what: string,
    look: () => Promise<ElementRef | null>,
    timeoutMs?: number,
  ): Promise<void> {
    this.missed = 'nothing on screen matched';
    try {
      await until(
        `a click on ${what}`,
        async () => {
          const el = await look();
          if (!el) {
            this.missed = 'nothing on screen matched';
            return false;
          }
          return this.tryClick(el);
        },
        timeoutMs,
      );
    } catch (e) {
      throw new Error(`${(e as Error).message}: ${this.missed}`);
    }
  }

  private async tryClick(el: ElementRef): Promise<boolean> {
    try {
      await this.session.click(el);
      return true;
    } catch (e) {
      // Not there yet, covered for a moment, or re-rendered under us: look again.
      if (
        e instanceof WebDriverError &&
        /intercepted|not interactable|stale|no such element/.test(e.code)
      ) {
        this.missed = e.message;
        return false;
      }
      throw e;
    }
  }

  /** Presses Enter on what says `text` once it shows: the keyboard reaches controls that a
   *  window-wide overlay keeps from the mouse. */
  async pressText(text: string, selector?: string): Promise<void> {
    const el = await until(`"${text}" on screen`, () => this.find(text, selector));
    await this.session.sendKeys(el, '\uE007');
  }

  /** Clicks where the text that says `text` shows, on whatever lies on top there. */
  async clickWhere(text: string, selector?: string): Promise<void> {
    const el = await until(`"${text}" on screen`, () => this.find(text, selector));
    const r = await this.run<{ x: number; y: number }>(
      'const r = arguments[0].getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 };',
      el,
    );
    await this.session.clickAt(r.x, r.y);
  }

  async field(label: string, index = 0, timeoutMs?: number): Promise<ElementRef> {
    return until(
      `the field "${label}"${index ? ` #${index + 1}` : ''}`,
      async () => {
        const el = await this.run(FIELD_SCRIPT, label, index);
        return isElement(el) ? el : null;
      },
      timeoutMs,
    );
  }

  /** Replaces a field's text by typing, as a user would. */
  async fill(el: ElementRef, value: string): Promise<void> {
    await until('a click on the field', () => this.tryClick(el));
    await this.session.clear(el);
    await this.session.sendKeys(el, value);
    const now = await this.session.property(el, 'value');
    if (String(now) !== value)
      throw new Error(`typed "${value}" but the field holds "${String(now)}"`);
  }

  async fillField(label: string, value: string, index = 0): Promise<void> {
    await this.fill(await this.field(label, index), value);
  }

  /** Chooses the option that reads `text` in the select labelled `label`. */
  async choose(label: string, text: string): Promise<void> {
    const select = await this.field(label);
    await this.session.click(select).catch(() => undefined);
    const option = await this.run(OPTION_SCRIPT, select, text);
    if (!isElement(option)) throw new Error(`"${label}" has no option "${text}"`);
    await this.session.click(option);
    await until(
      `"${label}" showing "${text}"`,
      async () =>
        (await this.run<string>(
          'const s = arguments[0]; return s.options[s.selectedIndex] ? s.options[s.selectedIndex].textContent.trim() : "";',
          select,
        )) === text,
    );
  }

  storage(key: string): Promise<string | null> {
    return this.run<string | null>('return window.localStorage.getItem(arguments[0]);', key);
  }

  storageAll(): Promise<Record<string, string>> {
    return this.run<Record<string, string>>(
      'const o = {}; for (let i = 0; i < localStorage.length; i++) { const k = localStorage.key(i); o[k] = localStorage.getItem(k); } return o;',
    );
  }
}
