// The anchor watch and the security zone in the real program, in a harness pair: the NMEA
// stand-in on the lan side (10.213.0.7:10110) walks its track away from P0, the page arms both
// watches from their cards, and the notification recorder on the run's bus keeps what the
// alarms sent.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';
import { BREACH_TEXT, DRAG_TEXT, TRACK } from './track.js';

export default defineRun({
  shape: 'pair',
  timeLimit: 600,
  notifications: true,
  standIns: [
    {
      name: 'nmea',
      side: 'lan',
      passes: 'watch: the NMEA stand-in streams its track on the lan side',
      command: (run) =>
        run.nmeaStandIn({
          tcp: [{ listen: `${run.lanAddr}:10110`, modes: [{ mode: 'track', steps: TRACK }] }],
        }),
    },
  ],
  args: (run) => ({ lan: run.lanAddr }),
  after: async (run) => {
    await run.check(
      'watch: the recorder holds one Notify per alarm, the drag before the breach',
      () => {
        const got = readText(run.work('notified.jsonl'))
          .split('\n')
          .filter(Boolean)
          .map((l) => JSON.parse(l) as { app: string; summary: string; body: string });
        const want = [
          { app: 'Berthlark', summary: 'ANCHOR DRAGGING', body: DRAG_TEXT },
          { app: 'Berthlark', summary: 'SECURITY ZONE BREACH', body: BREACH_TEXT },
        ];
        const pick = got.map(({ app, summary, body }) => ({ app, summary, body }));
        if (JSON.stringify(pick) !== JSON.stringify(want))
          throw new Refusal(`got: ${JSON.stringify(got)}`);
      },
    );
  },
});
