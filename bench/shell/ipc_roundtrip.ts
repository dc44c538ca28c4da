// One launch's IPC figures, in the program (its bridge, local_ipv4s) or in the bare WebKitGTK
// program (a script-message handler that answers at once, JSON text both ways as the bridge
// sends): ROUNDS rounds of N calls one at a time and N calls in flight together, interleaved,
// the commands taking turns.
// Prints "ipc: CMD sequential S in-flight F" in ms per call over all rounds.
import { note, test } from "../../web/e2e/harness";

const N = 200;
const ROUNDS = 5;

type Invoke = (cmd: string) => Promise<unknown>;

function bareInvoke(): Invoke | undefined {
  const channel = window.webkit?.messageHandlers?.bare;
  if (!channel) return undefined;
  return (cmd) =>
    channel.postMessage(JSON.stringify({ cmd, args: {} })).then((text) => {
      const reply = JSON.parse(text as string) as {
        ok: boolean;
        value?: unknown;
        error?: string;
      };
      if (reply.ok) return reply.value;
      throw reply.error;
    });
}

function bridgeInvoke(): Invoke | undefined {
  const ipc = window.__BERTHLARK_IPC__;
  return ipc ? (cmd) => ipc.invoke(cmd) : undefined;
}

// local_ipv4s is the benchmark's command; the window's title, a command that does no work of its
// own, shows what the bridge alone costs. The bare handler answers both alike.
const COMMANDS = ["local_ipv4s", "plugin:window|title"];

interface Totals {
  sequential: number;
  inFlight: number;
}

async function round(
  invoke: Invoke,
  cmd: string,
  totals: Totals,
): Promise<void> {
  let start = performance.now();
  for (let i = 0; i < N; i++) await invoke(cmd);
  totals.sequential += performance.now() - start;
  start = performance.now();
  const replies = await Promise.all(
    Array.from({ length: N }, () => invoke(cmd)),
  );
  totals.inFlight += performance.now() - start;
  if (replies.length !== N || replies.some((r) => r === undefined)) {
    throw new Error(`a reply of ${cmd} is missing`);
  }
}

// The commands' rounds take turns, so that neither is measured alone while the page is still
// busy with its own start.
async function measure(invoke: Invoke): Promise<void> {
  const totals = new Map(
    COMMANDS.map((cmd) => [cmd, { sequential: 0, inFlight: 0 }]),
  );
  for (const cmd of COMMANDS) {
    for (let i = 0; i < 50; i++) await invoke(cmd); // warm-up
    await Promise.all(Array.from({ length: N }, () => invoke(cmd)));
  }
  for (let r = 0; r < ROUNDS; r++) {
    for (const [cmd, t] of totals) await round(invoke, cmd, t);
  }
  const per = (total: number) => (total / (ROUNDS * N)).toFixed(4);
  for (const [cmd, t] of totals) {
    note(
      `ipc: ${cmd} sequential ${per(t.sequential)} in-flight ${per(t.inFlight)}`,
    );
  }
}

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// The suite starts while the program's page is still starting its app (the sign-in state, the
// first screen's chunks); calls timed then would time that start, which the cold-start benchmark
// measures. Both sides wait until the page has settled: the app past its loading screen, then a
// quiet two seconds (the bare page, which has no app, waits those too).
async function settled(): Promise<void> {
  const page = window as { __berthlarkRoot?: unknown };
  const starting = () =>
    bridgeInvoke() !== undefined &&
    (page.__berthlarkRoot === undefined ||
      (document.body.textContent ?? "").includes("Loading..."));
  for (const end = Date.now() + 60_000; starting() && Date.now() < end; ) {
    await pause(50);
  }
  await pause(2000);
}

test(`${ROUNDS} rounds of ${N} calls one at a time and ${N} in flight`, async () => {
  await settled();
  const invoke = bridgeInvoke() ?? bareInvoke();
  if (!invoke)
    throw new Error("neither the bridge nor the bare handler is there");
  const first = await invoke("local_ipv4s");
  if (!Array.isArray(first))
    throw new Error(`local_ipv4s answered ${JSON.stringify(first)}`);
  await measure(invoke);
});
