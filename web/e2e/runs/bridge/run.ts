// The bridge as the page meets it in the real program: the injected objects, argument
// decoding and refusals, answered the same as berthlark-ipc answers the shared refusal cases.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  args: async (run) =>
    JSON.parse(
      await run.output([
        'node',
        run.here('ipc-answers.mjs'),
        run.ipc,
        `${run.root}/native/tests/cases/refusals.json`,
      ]),
    ),
});
