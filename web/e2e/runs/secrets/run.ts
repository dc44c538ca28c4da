// The profile's secrets against gnome-keyring on this run's private bus: a secret written in one
// launch is read in the next, the keyring holds it, and no copy lies in the program's folders
// (searched as UTF-8 and as UTF-16, the form web storage keeps text in).
import { randomBytes } from 'node:crypto';
import { statSync } from 'node:fs';
import { copies, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 1500,
  keyring: true,
  steps: async (run) => {
    const value = `e2e-secret-${randomBytes(6).toString('hex')}-ü⚓`;
    const legacy = `e2e-legacy-${randomBytes(6).toString('hex')}`;
    await run.pageSuite('secrets-write', { value, legacy, phase: 'write' });
    await run.pageSuite('secrets-read', { value, legacy, phase: 'read' });
    const data = `${process.env.XDG_DATA_HOME}/com.zt5corp.berthlark`;
    await run.check('secrets: the keyring holds the secret', async () => {
      // Compared here, never printed: a mismatch says only that it differs.
      const got = await run
        .output(['secret-tool', 'lookup', 'key', 'sh_webhook_secret'])
        .catch(() => '');
      if (got.replace(/\n$/, '') !== value)
        throw new Refusal('the keyring holds another value or none');
    });
    await run.check("secrets: the web view's data folder exists", () => {
      if (!statSync(data, { throwIfNoEntry: false })?.isDirectory())
        throw new Refusal(`no folder ${data}`);
    });
    await run.check(
      "secrets: no copy of the secret in the program's data and cache folders",
      () => {
        const hits = copies(value, [
          data,
          process.env.XDG_CACHE_HOME as string,
          process.env.XDG_CONFIG_HOME as string,
        ]);
        if (hits.length) throw new Refusal(`found in ${hits.join(', ')}`);
      },
    );
  },
});
