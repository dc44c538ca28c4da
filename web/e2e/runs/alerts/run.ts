// The watch-alarm banner and the Alerts page in the real program, signed in as the dev account
// at this run's own stand-in set: a valve reporting a leak and a battery reporting through the
// cloud, and an armed anchor watch with the vessel outside its ring. The notification recorder
// takes the anchor alarm's notice.
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: { seed: 'dev' },
  notifications: true,
  args: (run) => run.cloudArgs(),
});
