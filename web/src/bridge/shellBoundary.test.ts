// @vitest-environment node
// The lint rule that keeps the shell's globals and bindings inside src/bridge/.
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';

const webDir = fileURLToPath(new URL('../..', import.meta.url));
const eslint = new ESLint({ cwd: webDir });

// One ESLint for the file: its configuration and plug-ins load at the first lint, here, so no
// case pays for it.
beforeAll(async () => {
  await eslint.lintText('export {};\n', { filePath: 'src/core/warmUp.ts' });
}, 120_000);

async function restricted(code: string, filePath: string): Promise<number> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).filter((m) => m.ruleId === 'no-restricted-syntax').length;
}

const REACHES = [
  ['the IPC object', 'export const x = window.__BERTHLARK_IPC__;'],
  ['the flag', 'export const x = window.__BERTHLARK_SHELL__ === true;'],
  ['the IPC object by key', "export const x = window['__BERTHLARK_IPC__'];"],
  ['a bare global', 'export const x = globalThis.__BERTHLARK_SHELL__;'],
  ['a binding import', "import { fetch } from '../bridge/shell/http';\nexport { fetch };"],
  ['the bindings folder', "import * as shell from '../../bridge/shell';\nexport { shell };"],
  ['a lazy binding import', "export const load = () => import('../bridge/shell/opener');"],
  ['a re-export', "export { open } from '../bridge/shell/opener';"],
];

describe('shell boundary lint rule', () => {
  it.each(REACHES)('refuses %s outside src/bridge/', async (_name, code) => {
    expect(await restricted(code, 'src/hub/hubClient.ts')).toBe(1);
  });

  it.each(REACHES)('allows %s inside src/bridge/ and the in-shell suites', async (_name, code) => {
    expect(await restricted(code, 'src/bridge/elsewhere.ts')).toBe(0);
    expect(await restricted(code, 'e2e/suites/shell.ts')).toBe(0);
  });

  it('allows the bridge modules and the fake shell everywhere', async () => {
    const code = [
      "import { routedFetch } from '../bridge/nativeFetch';",
      "import { setupFakeShell } from '../bridge/testing/fakeShell';",
      "import { shellName } from '../bridge/shellName';",
      'export { routedFetch, setupFakeShell, shellName };',
    ].join('\n');
    expect(await restricted(code, 'src/hub/hubClient.test.ts')).toBe(0);
  });
});
