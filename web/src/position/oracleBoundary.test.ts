// @vitest-environment node
// The lint rule that keeps the NMEA test oracle out of everything that ships.
import { ESLint } from 'eslint';
import { fileURLToPath } from 'node:url';
import { beforeAll, expect, it } from 'vitest';

const webDir = fileURLToPath(new URL('../..', import.meta.url));
const eslint = new ESLint({ cwd: webDir });

beforeAll(async () => {
  await eslint.lintText('export {};\n', { filePath: 'src/position/warmUp.ts' });
}, 120_000);

async function refusals(code: string, filePath: string): Promise<number> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).filter((m) => m.ruleId === 'no-restricted-imports').length;
}

const IMPORT =
  "import { parseNmeaSentence } from 'nmea-simple';\nexport const p = parseNmeaSentence;\n";

it.each([
  ['a product module', 'src/position/nmeaParse.ts', 1],
  ['a Firebase module', 'src/core/docs.ts', 1],
  ['an in-shell suite', 'e2e/runs/position-readers/suite.ts', 1],
  ['a test', 'src/position/nmeaParse.oracle.test.ts', 0],
  ['a test helper', 'src/position/testing/corpus.ts', 0],
])('nmea-simple in %s: %i refusal(s)', async (_name, file, count) => {
  expect(await refusals(IMPORT, file)).toBe(count);
});

it('the Firebase modules still import the SDK', async () => {
  expect(
    await refusals(
      "import { getApp } from 'firebase/app';\nexport { getApp };\n",
      'src/core/docs.ts',
    ),
  ).toBe(0);
});
