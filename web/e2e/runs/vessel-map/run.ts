// The map in the real program over the stand-ins: the cloud's chart tiles and the map services
// on the run's loopback. Two launches: the charted bay (own chart tiles, the street style with
// its glyphs and sprite), then a cloud with no charts (ENC Online images) and a Topo base whose
// tiles fail. The run screenshots the window at the points each map reports and checks their
// colours; the stand-ins' logs say what the map asked for.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 1200,
  cloud: {},
  steps: async (run) => {
    // The steps import the stand-ins' modules, which resolve only inside the run.
    const { vesselMap } = await import('./steps.js');
    await vesselMap(run);
  },
});
