// A small in-page harness for the shell suites. Each case prints "ok - <name>" or
// "not ok - <name>: <reason>" and the run ends with "N passed, N failed". The debug shell
// (--e2e) prints the lines on standard output and exits with 0 only when every case passed.

type Body = () => unknown;
interface Case {
  name: string;
  fn: Body;
  timeoutMs: number;
}

// Captured before any case can replace them.
const stringify = JSON.stringify;
const channel = window.webkit?.messageHandlers?.berthlarkE2e;
const schedule = window.setTimeout.bind(window);

const cases: Case[] = [];
let scheduled = false;

function send(message: object): void {
  const text = stringify(message);
  if (channel) void channel.postMessage(text);
  else console.log(text);
}

function reason(e: unknown): string {
  if (e instanceof Error) return e.message;
  return typeof e === 'string' ? e : (stringify(e) ?? String(e));
}

// Default limits are sized for a shared machine several times slower than a developer's; a case
// that checks timing measures it itself.
export function test(name: string, fn: Body, options: { timeoutMs?: number } = {}): void {
  cases.push({ name, fn, timeoutMs: options.timeoutMs ?? 60_000 });
  if (!scheduled) {
    scheduled = true;
    schedule(() => void run(), 0);
  }
}

async function run(): Promise<void> {
  let passed = 0;
  let failed = 0;
  for (const c of cases) {
    let timer: number | undefined;
    try {
      await Promise.race([
        Promise.resolve().then(c.fn),
        new Promise((_, reject) => {
          timer = schedule(
            () => reject(new Error(`timed out after ${c.timeoutMs} ms`)),
            c.timeoutMs,
          );
        }),
      ]);
      passed += 1;
      send({ line: `ok - ${c.name}` });
    } catch (e) {
      failed += 1;
      send({ line: `not ok - ${c.name}: ${reason(e).replace(/\n/g, ' ')}` });
    } finally {
      window.clearTimeout(timer);
    }
  }
  send({ line: `${passed} passed, ${failed} failed` });
  send({ done: true, passed, failed });
}

// A free line in the run's output (measurements); not a case.
export function note(text: string): void {
  send({ line: text });
}

// The JSON value given to the shell's --e2e-args.
export function args<T>(): T {
  return (globalThis as { __BERTHLARK_E2E_ARGS__?: unknown }).__BERTHLARK_E2E_ARGS__ as T;
}

export class AssertionError extends Error {}

// Unmounts the page's own app root, so a suite can sign in or render its own root without the
// page's reacting (its data-owner wipe and reload would end the run). The main module awaits the
// secret store before it renders, which is often after the load the suite starts on: wait for it.
export async function takeOverPage(ms = 60_000): Promise<void> {
  const page = window as { __berthlarkRoot?: { unmount(): void } };
  await until(() => page.__berthlarkRoot !== undefined, "the page's own app root", ms);
  page.__berthlarkRoot?.unmount();
}

function show(v: unknown): string {
  if (typeof v === 'string') return stringify(v);
  return stringify(v) ?? String(v);
}

export function ok(condition: unknown, message: string): asserts condition {
  if (!condition) throw new AssertionError(message);
}

// The value itself, failing when it is missing.
export function present<T>(value: T | null | undefined, what: string): T {
  if (value === null || value === undefined) throw new AssertionError(`${what} is missing`);
  return value;
}

export function equal<T>(actual: unknown, expected: T, what = 'value'): asserts actual is T {
  if (!Object.is(actual, expected)) {
    throw new AssertionError(`${what}: expected ${show(expected)}, got ${show(actual)}`);
  }
}

// Deep equality by JSON text, so key order counts.
export function same(actual: unknown, expected: unknown, what = 'value'): void {
  const a = stringify(actual);
  const b = stringify(expected);
  if (a !== b) throw new AssertionError(`${what}: expected ${b}, got ${a}`);
}

// The value a promise rejects with; fails when it resolves.
export async function rejection(p: Promise<unknown>, what = 'call'): Promise<unknown> {
  let value: unknown;
  try {
    value = await p;
  } catch (e) {
    return e;
  }
  throw new AssertionError(`${what}: expected a rejection, got ${show(value)}`);
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => schedule(resolve, ms));
}

export async function until(condition: () => boolean, what: string, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > end) throw new AssertionError(`gave up waiting for ${what}`);
    await sleep(10);
  }
}
