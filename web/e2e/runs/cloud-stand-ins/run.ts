// The page's own fetch from berthlark://localhost against this run's stand-in set: an Auth
// sign-up, the user's own Firestore document, and the cloud API's preflighted webhook secret call.
import { randomBytes } from 'node:crypto';
import { defineRun } from '../../runner/manifest.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  cloud: {},
  args: () => ({
    email: `e2e-${randomBytes(4).toString('hex')}@berthlark.test`,
    password: `pw-${randomBytes(9).toString('base64url')}`,
  }),
  after: async (run) => {
    await run.checkCmd(
      'cloud-stand-ins: the cloud API logged the preflight and the signed-in GET',
      ['node', run.here('preflight-log.mjs')],
    );
  },
});
