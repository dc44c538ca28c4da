// Host names in lan_http_request from the page of the real program, as the URL standard reads
// them: international names and names that read as IPv4 addresses reach the device stand-in
// the run has started; refused ones fail with berthlark-ipc's text for the same call.
// Arguments: the URLs that must answer (each naming its case in the path), those that must
// reach the program's own listener, and the refusals.
import { args, equal, rejection, test } from '../../harness';

interface Args {
  reached: string[];
  loopback: string[];
  refusals: { url: string; error: string }[];
}

function invoke(cmd: string, a: unknown): Promise<unknown> {
  const bridge = window.__BERTHLARK_IPC__;
  if (!bridge) throw new Error('the shell bridge is missing');
  return bridge.invoke(cmd, a);
}
const given = args<Args>();

given.reached.forEach((url) => {
  test(`reached: ${url}`, async () => {
    const res = (await invoke('lan_http_request', { url })) as Record<string, unknown>;
    equal(res.status, 200, 'status');
    equal(res.body, 'ok', 'body');
  });
});

given.loopback.forEach((url) => {
  test(`the listener on 127.0.0.1: ${url}`, async () => {
    const res = (await invoke('lan_http_request', { url })) as Record<string, unknown>;
    equal(res.status, 404, 'status');
    equal(res.body, 'Not Found', 'body');
  });
});

given.refusals.forEach((c) => {
  test(`refused: ${c.url}`, async () => {
    const e = await rejection(invoke('lan_http_request', { url: c.url }));
    equal(e, c.error, 'rejection');
  });
});
