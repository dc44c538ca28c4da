// @vitest-environment node
// The lint rule that keeps local storage behind profileStorage.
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
const RULES = new Set(['no-restricted-globals', 'no-restricted-properties']);

async function refusals(code: string, filePath: string): Promise<number> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).filter((m) => m.ruleId !== null && RULES.has(m.ruleId)).length;
}

const REACHES = [
  ['the global', "export const x = localStorage.getItem('sh_auth_key');"],
  ['through window', "window.localStorage.setItem('sh_auth_key', 'k');"],
  ['by key', "export const s = globalThis['localStorage'];"],
  ['by destructuring', 'const { localStorage: ls } = window;\nexport { ls };'],
  ['through self', 'export const n = self.localStorage.length;'],
];

describe('profile storage lint rule', () => {
  it.each(REACHES)('refuses local storage %s outside profileStorage', async (_name, code) => {
    expect(await refusals(code, 'src/settings/settingsSnapshot.ts')).toBe(1);
    expect(await refusals(code, 'src/bridge/secretStore.ts')).toBe(1);
  });

  it.each(REACHES)(
    'allows local storage %s in profileStorage and in tests',
    async (_name, code) => {
      expect(await refusals(code, 'src/core/profileStorage.ts')).toBe(0);
      expect(await refusals(code, 'src/core/configSync.test.ts')).toBe(0);
    },
  );

  it('leaves session storage alone', async () => {
    const code = "sessionStorage.setItem('zorv_federated_signin_pending', '1');";
    expect(await refusals(code, 'src/account/federated.ts')).toBe(0);
  });
});
