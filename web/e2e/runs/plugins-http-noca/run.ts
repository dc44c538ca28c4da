// A debug build without BERTHLARK_TEST_CA_FILE trusts the system store alone.
import { defineRun } from '../../runner/manifest.js';
import { fixtureInfo, httpsFixture } from '../../standins/https.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  bundle: ['../plugins-http/suite.ts'],
  standIns: [httpsFixture('plugins-http-noca: the https fixture starts')],
  steps: (run) =>
    run.pageSuite(
      'plugins-http-noca',
      { ...fixtureInfo(run), trusted: false },
      { script: run.script('../plugins-http/suite.ts') },
    ),
});
