// The notification plug-in against the notification server stand-in on the run's bus.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  notifications: true,
  args: () => ({ server: true }),
  after: async (run) => {
    await run.check(
      'plugins-notify: the server got the notification from Berthlark, its body markup escaped',
      () =>
        run.sameLines(run.work('notified.jsonl'), [
          '{"app":"Berthlark","body":"Bilge &lt;b&gt;wet&lt;/b&gt; &amp; valve closing","summary":"Flood Sensor Triggered!"}',
        ]),
    );
  },
});
