// The alert settings panels in the real program, signed in as the dev account at this run's own
// stand-in set (the dev seed), with an alert allowance set for the Dev Boat through the cloud
// stand-in's control API. The page suite runs twice: it edits the panels, then, in a new start of
// the program on the same profile, reads the alarm choices back. Between the two the outbox is
// checked for the consent message of the address the suite added.
import { defineRun } from '../../runner/manifest.js';

const VID = 'v_devboat01';
// 2027-01-01T12:00:00Z: the allowance's next reset.
const RESETS_AT = 1_798_804_800_000;

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  bundle: ['alertSettings.ts'],
  steps: async (run) => {
    // Loaded only now: the stand-ins' clients read the cloud set's addresses as they load.
    const { outbox, setQuota } = await import('testbed/lib/client.js');
    const quotaSet = await run.check('alert-settings: the allowance record is set', () =>
      setQuota(VID, { enabled: true, monthUsed: 12, monthCap: 100, resetsAt: RESETS_AT }),
    );
    if (!quotaSet) return;
    const cloud = await run.cloudArgs();
    const script = run.script('alertSettings.ts');
    await run.pageSuite(
      'alert-settings',
      { ...cloud, phase: 'edit', resetsAt: RESETS_AT },
      { script },
    );
    await run.check(
      'alert-settings: the outbox holds the consent message for mom@example.com',
      async () => {
        const sent = (await outbox()).filter((m) => m.kind === 'notify-consent');
        const to = sent.map((m) => [m.to, m.vid]);
        if (!to.some(([addr, vid]) => addr === 'mom@example.com' && vid === VID))
          throw new Error(`consent messages: ${JSON.stringify(to)}`);
      },
    );
    await run.pageSuite('alert-settings-restart', { ...cloud, phase: 'restart' }, { script });
  },
});
