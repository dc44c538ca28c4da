// The HTTP plug-in against the https fixture, trusting the fixture's own authority
// (BERTHLARK_TEST_CA_FILE).
import { defineRun } from '../../runner/manifest.js';
import { fixtureInfo, httpsFixture } from '../../standins/https.js';

export default defineRun({
  shape: 'single',
  timeLimit: 900,
  standIns: [httpsFixture('plugins-http: the https fixture starts')],
  steps: (run) =>
    run.pageSuite(
      'plugins-http',
      { ...fixtureInfo(run), trusted: true },
      { env: { BERTHLARK_TEST_CA_FILE: run.work('fixture/trusted-ca.pem') } },
    ),
});
