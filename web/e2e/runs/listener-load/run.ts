// The real program under a hostile LAN peer, in a harness pair: from the lan side, 20 rounds of
// 100 connections at once, each sending a 9 KiB header and then 512 bytes every 2 ms; then a
// valid flood report from the lan side must be answered 200 and reach the page as its two
// events. The page hands over this run's throwaway key itself.
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { readText, Refusal, tail } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'pair',
  timeLimit: 900,
  steps: async (run) => {
    const key = `e2e-load-${randomBytes(9).toString('hex')}`;
    // The suite runs while the load and the report go out from the lan side.
    const suite = run.startSuite('listener-load', { key, lan: run.lanAddr });
    try {
      await run.waitLine(suite.out, 'listener-load: waiting for the load', 60);
    } catch {
      run.fail(
        'listener-load: the page hands over its key and waits',
        tail(readText(suite.out), 400),
      );
      await run.suiteEnded('listener-load', suite);
      return;
    }
    await run.checkCmd(
      'listener-load: 20 rounds of slow oversized peers from the lan side all connect',
      [
        ...run.lan([
          `${run.build}/tests/listener_net/berthlark-slow-peer`,
          run.appAddr,
          '3030',
          '20',
        ]),
      ],
    );
    await run.check(
      'listener-load: a valid flood report from the lan side is answered 200 OK',
      async () => {
        const body = run.work('report.body');
        writeFileSync(body, '');
        // The key goes to curl on its standard input, so that it is on no command line.
        const code = await run
          .output(
            run.lan([
              'curl',
              '-s',
              '-o',
              body,
              '-w',
              '%{http_code}',
              '--max-time',
              '30',
              '-K',
              '-',
            ]),
            {
              input: `url = "http://${run.appAddr}:3030/api/shelly?vid=v_1&device=after-load&event=flood.alarm&k=${key}"\n`,
            },
          )
          .catch(() => '');
        if (code !== '200' || readText(body) !== 'OK')
          throw new Refusal(`answer ${code}: ${readText(body).slice(0, 200)}`);
      },
    );
    await run.suiteEnded('listener-load', suite);
  },
});
