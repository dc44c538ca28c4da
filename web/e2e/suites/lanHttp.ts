// lan_http_request from the page of the real program, against a device stand-in the run has
// started (testbed/device/server.ts). Arguments: the stand-in's URL (answering 200 with the
// body "ok") and refusal cases with berthlark-ipc's text for each.
import { args, equal, ok, rejection, same, test } from '../harness';

interface Args {
  url: string;
  refusals: { args: unknown; error: string }[];
}

function invoke(cmd: string, a: unknown): Promise<unknown> {
  const bridge = window.__BERTHLARK_IPC__;
  if (!bridge) throw new Error('the shell bridge is missing');
  return bridge.invoke(cmd, a);
}
const given = args<Args>();

test('a LAN request resolves an object of status, body and headers in that order', async () => {
  const res = (await invoke('lan_http_request', { url: given.url })) as Record<string, unknown>;
  same(Object.keys(res), ['status', 'body', 'headers'], 'result keys');
  equal(res.status, 200, 'status');
  equal(res.body, 'ok', 'body');
  ok(typeof res.headers === 'object' && res.headers !== null, 'headers is not an object');
});

given.refusals.forEach((c) => {
  test(`refused: ${JSON.stringify(c.args)}`, async () => {
    const e = await rejection(invoke('lan_http_request', c.args));
    equal(typeof e, 'string', 'rejection type');
    equal(e, c.error, 'rejection');
  });
});
