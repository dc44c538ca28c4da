// Router credentials and a configuration backup against gnome-keyring on this run's private bus
// and this run's own cloud stand-ins: written in one launch, read back in the next, held by the
// keyring, and no copy of either secret in the program's folders (searched as UTF-8 and as
// UTF-16, the form web storage keeps text in) or in the stand-in's output.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { copies, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

const ROUTER = 'tqm_net_94833c0a1b2c';

export default defineRun({
  shape: 'single',
  timeLimit: 1200,
  keyring: true,
  cloud: { seed: 'dev' },
  steps: async (run) => {
    const secrets = { routerPassword: 'pw-7c1e', wifiKey: 'key-9d2a' };
    const common = { ...(await run.cloudArgs()), ...secrets, router: ROUTER };
    await run.pageSuite('router-secrets-write', { ...common, phase: 'write' });
    await run.pageSuite('router-secrets-read', { ...common, phase: 'read' });
    const data = `${process.env.XDG_DATA_HOME}/com.zt5corp.berthlark`;
    await run.check(
      'router-secrets: the keyring holds the credentials and the backup',
      async () => {
        // Compared here, never printed: a mismatch says only which one differs.
        const lookup = (key: string) =>
          run.output(['secret-tool', 'lookup', 'key', key]).catch(() => '');
        if (!(await lookup(`net_cred_${ROUTER}`)).includes(secrets.routerPassword))
          throw new Refusal('the keyring does not hold the router password');
        if (!(await lookup('lt_router_backups')).includes(secrets.wifiKey))
          throw new Refusal('the keyring does not hold the backup');
      },
    );
    await run.check("router-secrets: the web view's data folder exists", () => {
      if (!statSync(data, { throwIfNoEntry: false })?.isDirectory())
        throw new Refusal(`no folder ${data}`);
    });
    for (const [name, text] of [
      ['router password', secrets.routerPassword],
      ['Wi-Fi key', secrets.wifiKey],
    ] as const) {
      await run.check(
        `router-secrets: no copy of the ${name} in the program's data and cache folders`,
        () => {
          const hits = copies(text, [
            data,
            process.env.XDG_CACHE_HOME as string,
            process.env.XDG_CONFIG_HOME as string,
          ]);
          if (hits.length) throw new Refusal(`found in ${hits.join(', ')}`);
        },
      );
      await run.check(
        `router-secrets: no copy of the ${name} in the cloud stand-in's output`,
        () => {
          const hits = copies(text, [join(process.env.TESTBED_RUN_DIR as string)]);
          if (hits.length) throw new Refusal(`found in ${hits.join(', ')}`);
        },
      );
    }
  },
});
