// Process exit and restart through their binding. The runner watches the processes.
//
// --e2e-args {mode: "exit"}: a code out of range is refused and the window stays; then exit(3)
//   ends the program (the runner checks the status).
// --e2e-args {mode: "restart", value}: the first copy writes `value` to local storage and
//   restarts; the copy it started (same arguments, so the same suite) finds the value, checks
//   its own LAN listener, and gives the runner time to look at port 3030.
import { exit, relaunch } from '../../../src/bridge/shell/process';
import { args, equal, note, rejection, same, sleep, takeOverPage, test } from '../../harness';

const a = args<{ mode: 'exit' | 'restart'; value?: string }>();
const KEY = 'e2e_restart_value';

function invoke(cmd: string, body: Record<string, unknown> = {}): Promise<unknown> {
  const bridge = window.__BERTHLARK_IPC__;
  if (!bridge) throw new Error('the shell bridge is missing');
  return bridge.invoke(cmd, body);
}

if (a.mode === 'exit') {
  test('exit codes outside 0 to 255 are refused and the window stays', async () => {
    const text = 'plugin:process|exit: argument code must be an integer from 0 to 255';
    for (const code of [256, -1, 1.5]) equal(await rejection(exit(code)), text, `code ${code}`);
    equal(await invoke('plugin:window|title'), 'Berthlark', 'the window title');
  });
  test('exit(3) ends the program', async () => {
    note('process: exiting with 3');
    await exit(3);
    await sleep(5000);
    throw new Error('the program is still running');
  });
} else if (localStorage.getItem(KEY) === null) {
  test('the first copy writes a value and restarts', async () => {
    localStorage.setItem(KEY, a.value ?? '');
    note('process: restarting');
    await relaunch();
    await sleep(5000);
    throw new Error('the program is still running');
  });
} else {
  test('the restarted copy reads the value written before the restart', () => {
    equal(localStorage.getItem(KEY), a.value, 'local storage');
  });
  test('the restarted copy runs the LAN listener on port 3030', async () => {
    // The page's own app root hands the listener its key when it mounts: take the page over
    // and let that hand-over land first, or it could replace this copy's key.
    await takeOverPage();
    await sleep(500);
    const key = `k${crypto.randomUUID()}`;
    await invoke('set_listener_key', { key });
    const res = (await invoke('lan_http_request', {
      url: `http://127.0.0.1:3030/api/shelly?vid=v1&device=d1&event=ping&k=${key}`,
    })) as { status: number; body: string };
    same([res.status, res.body], [200, 'OK'], 'answer with this copy key');
    note('process: restarted copy running');
    // The runner probes the port from outside now; a loaded machine may take seconds to start
    // its probe.
    await sleep(6000);
  });
}
