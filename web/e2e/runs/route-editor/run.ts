// The route editor map and the route card in the real program over the stand-ins (the cloud's
// chart tiles, the map services): real X pointer input pans, taps, drags and selects on the map,
// and the window capture shows the depth marks where the projector puts them.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: {},
  bundle: ['routeEditor.ts'],
  steps: async (run) => {
    // The steps import the stand-ins' modules, which resolve only inside the run.
    const { routeEditor } = await import('./steps.js');
    await routeEditor(run);
  },
});
