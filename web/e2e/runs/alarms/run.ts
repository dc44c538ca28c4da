// The alarm sounds run without a gesture in the real web view (audio through GStreamer's
// automatic sink, a null output without sound hardware), and the alarm's notification.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  notifications: true,
  args: () => ({ notify: true }),
  after: async (run) => {
    await run.check(
      'alarms: triggerAlert made exactly one Notify, from Berthlark, with its title and body',
      () =>
        run.sameLines(run.work('notified.jsonl'), [
          '{"app":"Berthlark","body":"Flood Sensor Triggered! Instantly closing the valve.","summary":"CRITICAL"}',
        ]),
    );
  },
});
