// The process plug-in's exit: exit(3) ends the program with status 3 before its suite ends.
import { readText, Refusal } from '../../runner/context.js';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  steps: async (run) => {
    const suite = run.startSuite('exit', { mode: 'exit' }, { timeout: 300 });
    const rc = await suite.done;
    run.recordLines(suite.out, 'plugins-exit: ');
    await run.check(
      'plugins-exit: exit(3) ends the program with status 3 before its suite ends',
      () => {
        if (rc === 3 && !/^[0-9]+ passed/m.test(readText(suite.out))) return;
        throw new Refusal(`status ${rc}: ${readText(suite.out)}`);
      },
    );
  },
});
