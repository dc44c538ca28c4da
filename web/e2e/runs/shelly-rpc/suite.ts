// The Shelly RPC client from the page of the real program, against the device stand-in on the
// lan side: the digest retry, a wrong password, a device that never answers, and an address the
// LAN command refuses. The cases run in order; the run checks the stand-in's log afterwards.
import { args, equal, rejection, test } from '../../harness';
import { AUTH_FAILED_TEXT, shellyRpc } from '../../../src/shelly/shellyRpc';

interface Args {
  protectedHost: string;
  silentHost: string;
}

const given = args<Args>();
const PASSWORD = 'Pair-Run Harbour 5';

function text(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

test('a protected device answers after the digest retry', async () => {
  const info = (await shellyRpc(
    given.protectedHost,
    'Shelly.GetDeviceInfo',
    {},
    PASSWORD,
  )) as Record<string, unknown>;
  equal(info.auth_en, true, 'auth_en');
  equal(info.gen, 2, 'gen');
});

test('a wrong password rejects with the auth-failed text', async () => {
  const e = await rejection(shellyRpc(given.protectedHost, 'Shelly.GetStatus', {}, 'not it'));
  equal(text(e), AUTH_FAILED_TEXT, 'rejection');
});

test(
  'a silent device rejects with the LAN time-out',
  async () => {
    const e = await rejection(shellyRpc(given.silentHost, 'Shelly.GetStatus'));
    equal(text(e), 'Request failed: timed out after 8000 ms', 'rejection');
  },
  { timeoutMs: 30_000 },
);

test('an address outside the LAN is refused before anything is dialled', async () => {
  const e = await rejection(shellyRpc('8.8.8.8', 'Shelly.GetStatus'));
  equal(text(e), '8.8.8.8 is not a LAN address — refusing to dial', 'rejection');
});
