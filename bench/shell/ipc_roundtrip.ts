// 200 local_ipv4s round trips through the real bridge against 200 JSON encode-decode cycles
// of the same messages in the page: what the shell adds to a call beyond its JSON.
import { note, test } from '../../web/e2e/harness';

const N = 200;
const ipc = window.__BERTHLARK_IPC__;

function perCall(start: number, n: number): string {
  return `${((performance.now() - start) / n).toFixed(3)} ms per call`;
}

test(`${N} local_ipv4s round trips and ${N} JSON cycles`, async () => {
  if (!ipc) throw new Error('no bridge');
  for (let i = 0; i < 20; i++) await ipc.invoke('local_ipv4s'); // warm-up

  let start = performance.now();
  for (let i = 0; i < N; i++) await ipc.invoke('local_ipv4s');
  const sequential = performance.now() - start;
  note(`bridge, one at a time: ${perCall(start, N)}`);

  start = performance.now();
  await Promise.all(Array.from({ length: N }, () => ipc.invoke('local_ipv4s')));
  note(`bridge, ${N} at once: ${perCall(start, N)}`);

  const message = { token: '0'.repeat(32), cmd: 'local_ipv4s', args: {} };
  const reply = { ok: true, value: ['192.168.1.20', '10.0.0.5'] };
  // The page's clock is coarse: repeat the 200 cycles until the batch is long enough to time.
  let sink = 0;
  let batches = 0;
  start = performance.now();
  while (performance.now() - start < 200) {
    for (let i = 0; i < N; i++) {
      sink += (JSON.parse(JSON.stringify(message)) as { cmd: string }).cmd.length;
      sink += (JSON.parse(JSON.stringify(reply)) as { value: string[] }).value.length;
    }
    batches += 1;
  }
  const json = (performance.now() - start) / batches;
  note(`JSON encode-decode of call and reply: ${perCall(start, N * batches)} (${sink})`);
  note(`${N} round trips take ${sequential.toFixed(1)} ms, ${N} JSON cycles ${json.toFixed(3)} ms`);
});
