// @vitest-environment node
// The lint rule that keeps each tier to the tiers below it, and the tree's import graph.
import { ESLint } from 'eslint';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { beforeAll, describe, expect, it } from 'vitest';
import { circles, importGraph, refusedImports } from '../tiers/graph.js';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const eslint = new ESLint({ cwd: webDir });

async function refusals(code: string, filePath: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return (result?.messages ?? []).filter((m) => m.ruleId === 'tiers/imports').map((m) => m.message);
}

// [importer, import, why it is refused]
const REFUSED = [
  ['src/bridge/nativeFetch.ts', "import { x } from '../core/configSync';", 'platform tier'],
  ['src/core/dataOwner.ts', "import type { User } from '../account/auth';", 'services tier'],
  ['src/hub/hubClient.ts', "import { x } from '../settings/SettingsPage';", 'services tier'],
  ['src/alarms/alarmCore.ts', "import { Modal } from '../ui/Modal';", 'services tier'],
  ['src/ui/Modal.tsx', "import { getItem } from '../core/profileStorage';", 'ui tier'],
  ['src/ui/Modal.tsx', "import { x } from '../valve/FreshWaterPage';", 'ui tier'],
  ['src/shelly/x.tsx', "import { x } from '../app/views';", 'features tier'],
  ['src/devices/DeviceList.tsx', "import type { X } from '../valve/normalRunSettings';", 'index'],
  ['src/settings/SettingsPage.tsx', "export { x } from '../devices/DeviceList';", 'index'],
  ['src/shelly/panel/x.tsx', "import { x } from '../../settings/slots';", 'index'],
  ['src/devices/DeviceList.tsx', "export const load = () => import('../valve/x');", 'index'],
  ['src/settings/x.ts', "export type T = typeof import('../devices/deviceGroups');", 'index'],
  ['src/shelly/x.test.tsx', "vi.mock('../settings/slots');", 'index'],
  ['src/core/docs.ts', "import { x } from '../test/storage';", 'Only tests'],
  ['src/core/docs.ts', "import { x } from 'testbed/lib/client';", 'Only tests'],
  ['src/core/testing/x.ts', "import { x } from '../../../../testbed/lib/client';", 'testbed/lib'],
  ['e2e/runs/x/steps.ts', "import { x } from '../../../../testbed/lib/client';", 'testbed/lib'],
  ['src/newthing/x.ts', "import { x } from '../core/docs';", 'no tier'],
  ['src/core/x.ts', "import { x } from '../newthing/x';", 'no tier'],
] as const;

const ALLOWED = [
  ['src/bridge/nativeFetch.ts', "import { x } from './shell/http';"],
  ['src/core/dataOwner.ts', "import { x } from '../bridge/secretStore';"],
  ['src/hub/hubClient.ts', "import { x } from '../core/cloudApi';"],
  ['src/alarms/alarmCore.ts', "import { x } from '../hub/hubClient';"],
  ['src/ui/NumberField.tsx', "import { x } from './theme';"],
  ['src/valve/ValvePanel.tsx', "import { x } from '../core/configSync';"],
  ['src/valve/ValvePanel.tsx', "import { Modal } from '../ui/Modal';"],
  ['src/valve/ValvePanel.tsx', "import { x } from './panel/RunControls';"],
  ['src/valve/LinkTapSettingsPanel.tsx', "import type { X } from '../devices';"],
  ['src/valve/x.tsx', "import type { X } from '../devices/index';"],
  ['src/app/AppRoot.tsx', "import { x } from '../valve/FreshWaterPage';"],
  ['src/main.tsx', "import { x } from './app/startup';"],
  ['src/valve/x.test.tsx', "import { x } from '../test/fakeAudio';"],
  ['src/core/testing/x.ts', "import { x } from 'testbed/lib/client';"],
  ['e2e/runs/x/steps.ts', "import { x } from 'testbed/lib/client';"],
  ['src/settings/x.test.tsx', "import { x } from 'react';"],
  ['src/planner/x.test.tsx', "import { x } from '../map/testing/fakeMapEngine';"],
] as const;

describe('tier lint rule', () => {
  // The first lint loads the configuration and its plugins, which takes long on a loaded machine.
  beforeAll(() => eslint.lintText('', { filePath: 'src/app/x.ts' }), 120_000);

  it.each(REFUSED)('refuses %s: %s', async (file, code, why) => {
    const messages = await refusals(code, file);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toContain(why);
  });

  it.each(ALLOWED)('allows %s: %s', async (file, code) => {
    expect(await refusals(code, file)).toEqual([]);
  });
});

describe('import graph', () => {
  it('finds an import circle', () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tiers-'));
    try {
      fs.writeFileSync(path.join(dir, 'a.ts'), "import { b } from './b';\nexport const a = b;\n");
      fs.writeFileSync(
        path.join(dir, 'b.ts'),
        "import type { c } from './c';\nexport const b = 1;\n",
      );
      fs.writeFileSync(path.join(dir, 'c.ts'), "export const c = () => import('./a');\n");
      fs.writeFileSync(path.join(dir, 'd.ts'), "import { a } from './a';\nexport const d = a;\n");
      expect(circles(importGraph(dir)).map((g) => g.map((f) => path.basename(f)))).toEqual([
        ['a.ts', 'b.ts', 'c.ts'],
      ]);
    } finally {
      fs.rmSync(dir, { recursive: true });
    }
  });

  it('of src/ has no import the tiers refuse and no circle', () => {
    const graph = importGraph();
    expect(graph.files.length).toBeGreaterThan(100);
    const rel = (f: string) => path.relative(path.join(webDir, 'src'), f);
    expect(refusedImports(graph).map((r) => `${rel(r.from)}: ${r.spec}`)).toEqual([]);
    expect(circles(graph).map((g) => g.map(rel))).toEqual([]);
  });
});
