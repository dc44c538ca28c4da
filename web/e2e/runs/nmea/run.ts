// Live NMEA listeners in the real program: the NMEA stand-in streams from the lan side of a
// harness pair a line that is hostile as script text; the page's listener must get it as data.
import { defineRun } from '../../runner/manifest.js';
import { HOSTILE_LINE } from './line.js';

export default defineRun({
  shape: 'pair',
  timeLimit: 300,
  standIns: [
    {
      name: 'nmea',
      side: 'lan',
      passes: 'nmea: the NMEA stand-in streams on the lan side',
      command: (run) =>
        run.nmeaStandIn({
          tcp: [
            {
              listen: `${run.lanAddr}:10110`,
              modes: [{ mode: 'lines', lines: [HOSTILE_LINE], everyMs: 300 }],
            },
          ],
        }),
    },
  ],
  args: (run) => ({ lan: run.lanAddr }),
});
