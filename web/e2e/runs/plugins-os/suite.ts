// OS information: the architecture, and nothing else.
import { arch } from '../../../src/bridge/shell/os';
import { args, equal, rejection, test } from '../../harness';

const a = args<{ arch: string }>();

test(`arch answers ${a.arch}`, async () => {
  equal(await arch(), a.arch, 'arch');
});

test('every other OS query is refused by the permission table', async () => {
  const bridge = window.__BERTHLARK_IPC__;
  if (!bridge) throw new Error('the shell bridge is missing');
  for (const q of ['platform', 'version', 'family', 'locale', 'hostname', 'exe_extension']) {
    const cmd = `plugin:os|${q}`;
    equal(await rejection(bridge.invoke(cmd, {})), `${cmd} is not allowed`, q);
  }
});
