// Local storage kept from one launch to the next, under the program's own data folder.
import { readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

function filled(dir: string): boolean {
  try {
    return readdirSync(dir, { withFileTypes: true }).some((e) =>
      e.isDirectory()
        ? filled(join(dir, e.name))
        : e.isFile() && statSync(join(dir, e.name)).size > 0,
    );
  } catch {
    return false;
  }
}

export default defineRun({
  shape: 'single',
  timeLimit: 1500,
  steps: async (run) => {
    const value = `kept-${Math.floor(Math.random() * 1e9)}`;
    await run.pageSuite('storage-write', { phase: 'write', value });
    await run.pageSuite('storage-read', { phase: 'read', value });
    await run.check(
      'storage: the website data lies under $XDG_DATA_HOME/com.zt5corp.berthlark',
      () => {
        if (!filled(`${process.env.XDG_DATA_HOME}/com.zt5corp.berthlark/localstorage`))
          throw new Refusal('no file');
      },
    );
  },
});
