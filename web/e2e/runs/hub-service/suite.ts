// The Hub Service page from nothing installed to a running, signed hub and back: the service
// installed through the service manager stand-in, the hub it runs signed to the vehicle, its
// service stopped, held off and started again from the Configuration tab, its log read, and the
// service removed.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, vesselName} and `shotSignal`, the
// address that answers once the run has taken its screenshot.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { routedFetch } from '../../../src/bridge/nativeFetch';
import { setItem } from '../../../src/core/profileStorage';
import { args, equal, note, ok, present, same, test, until } from '../../harness';
import { standInControl } from '../../standInControl';
import {
  byText,
  clickWhenReady,
  fieldOf,
  shown,
  signInOnVehicle,
  type CloudArgs,
} from '../hub-setup/wizard';

const a = args<CloudArgs & { vesselName: string; shotSignal: string }>();
const hub = standInControl('http://127.0.0.1:8725');
const cloud = standInControl('http://127.0.0.1:8787');
const NAME = 'Hub — this computer';
// Installing downloads and checks the release and the stand-in takes a few seconds to answer.
const SLOW = 90_000;

// Every text the page showed, so a state that passes quickly is still seen.
const seen = new Set<string>();
function watchTexts(): void {
  const look = () => {
    for (const el of document.querySelectorAll('p')) if (el.textContent) seen.add(el.textContent);
  };
  new MutationObserver(look).observe(document.body, {
    childList: true,
    subtree: true,
    characterData: true,
  });
}

const heading = (text: string) => byText('h3', text) !== undefined;
const checkbox = () =>
  present(
    byText<HTMLLabelElement>('label', 'Start the hub with this computer')?.querySelector('input'),
    'the auto-start check box',
  );
const buttonOf = (text: string) => byText<HTMLButtonElement>('button', text);

test('signed in as the vehicle’s owner, with nothing installed on this computer', async () => {
  await signInOnVehicle(a);
  setItem('lt_vessel_name', a.vesselName);
  setItem('lt_is_owner', '1');
  // The cloud hands member keys to this hub through its control address.
  await cloud('POST', 'hub/register', { vid: a.vid, control: 'http://127.0.0.1:8725' });
});

test(
  'the page opens from the hub card of the settings and checks this computer first',
  async () => {
    watchTexts();
    // The page's own container, emptied by the take-over, so the view fills the window.
    const el =
      document.getElementById('root') ?? document.body.appendChild(document.createElement('div'));
    window.history.replaceState(null, '', `${window.location.pathname}?view=settings`);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
    // The vehicle tab's hub card leads here.
    await clickWhenReady('button', 'Start / Manage Hub Service', 60_000);
    await until(() => heading('Step 1 —'), 'the steps', 60_000);
    ok(seen.has('Checking this computer…'), 'it said it was checking this computer');
    ok(heading('▶ Step 1 — Install the background service'), 'step 1 to do');
    ok(heading(`🔒 Step 2 — Sign this hub to ${a.vesselName}`), 'step 2 locked');
    ok(
      shown(
        'Start the hub first — a hub is signed to its vehicle from the machine it runs on, through the hub itself.',
      ),
      'the lock text',
    );
  },
  { timeoutMs: 150_000 },
);

test(
  'installing the service starts the hub, and the page moves on by itself',
  async () => {
    await clickWhenReady('button', 'Install the background service');
    await until(
      () => shown('The hub service is installed and starting — this page updates itself.'),
      'the install note',
      SLOW,
    );
    await until(() => heading('✅ Step 1 — Install the background service'), 'step 1 done', SLOW);
    ok(shown('Installed on this machine.'), 'installed');
    await until(() => heading(`▶ Step 2 — Sign this hub to ${a.vesselName}`), 'step 2 to do', SLOW);
    equal(fieldOf('Name it')?.value, NAME, 'the prefilled name');
  },
  { timeoutMs: 240_000 },
);

test(
  'signing the hub to the vehicle: it runs here, reports and knows its member',
  async () => {
    // The app asked for the owner's key before the hub ran, so the hub missed it: a new one
    // reaches the running hub, and the app takes it up at its next refused request.
    await cloud('POST', 'hub/rotate', { vid: a.vid, uid: a.uid });
    await clickWhenReady('button', 'Sign this hub to the vehicle');
    await until(
      () => shown('Hub signed — it now appears under Systems → Connectivity.'),
      'the signed note',
      SLOW,
    );
    await until(
      () => shown(`${NAME} is signed to this vehicle and running here (hub_standin01)`),
      'the signed hub',
      SLOW,
    );
    await until(
      () => shown('Reports every 60s · v2.4.1 on macos-arm64 · knows 1 member'),
      'the synced key',
      SLOW,
    );
    ok(heading(`✅ Step 2 — Sign this hub to ${a.vesselName}`), 'step 2 done');
  },
  { timeoutMs: 240_000 },
);

test(
  'the Status tab with both steps done is captured',
  async () => {
    // Both steps in the window, the first at its top, drawn before the capture.
    const step = (t: string) => present(byText('h3', t)?.closest('section'), t);
    await until(() => {
      const first = step('Step 1 —');
      const second = step('Step 2 —');
      first.scrollIntoView({ block: 'start' });
      const top = first.getBoundingClientRect().top;
      return top >= 0 && top < 40 && second.getBoundingClientRect().bottom <= window.innerHeight;
    }, 'both steps in view');
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    note('hub-service: status tab ready for its screenshot');
    // The run writes the file the release host serves once it has taken the screenshot.
    let taken = false;
    const ask = () =>
      void routedFetch(a.shotSignal, { method: 'GET', timeoutMs: 5_000 })
        .then((r) => (taken = r.status === 200))
        .catch(() => undefined);
    const timer = setInterval(ask, 500);
    try {
      await until(() => taken, 'the screenshot', 60_000);
    } finally {
      clearInterval(timer);
    }
  },
  { timeoutMs: 90_000 },
);

test(
  'a hub whose status answers 204, then an empty 200: the page stays and says it could not read it',
  async () => {
    for (const mode of ['no-content', 'empty']) {
      await hub('POST', 'state', { statusAnswer: mode });
      await until(
        () => shown('Asked http://127.0.0.1:8722 — The hub answered without its status.'),
        `the unread status (${mode})`,
        SLOW,
      );
      ok(heading(`✅ Step 2 — Sign this hub to ${a.vesselName}`), `still signed (${mode})`);
      await hub('POST', 'state', { statusAnswer: 'json' });
      await until(
        () => shown('Reports every 60s · v2.4.1 on macos-arm64 · knows 1 member'),
        `the status again (${mode})`,
        SLOW,
      );
    }
  },
  { timeoutMs: 400_000 },
);

test(
  'recent activity lists the hub’s own log, newest first',
  async () => {
    await clickWhenReady('[role="tab"]', 'Configuration');
    await clickWhenReady('button', 'Show recent activity');
    await until(() => shown('Newest first · on the hub at /var/log/zorv-hub.log'), 'the log', SLOW);
    const state = await hub<{ log: { lines: string } }>('GET', 'state');
    const expected = state.log.lines
      .split('\n')
      .filter((l) => l.trim() !== '')
      .reverse();
    same(
      [...document.querySelectorAll('.hub-log > div')].map((d) => d.textContent),
      expected,
      'the lines',
    );
    ok(expected.length > 0, 'the stand-in wrote lines');
  },
  { timeoutMs: 150_000 },
);

test(
  'Configuration: stop, auto-start off and on, start',
  async () => {
    await until(() => shown('🟢 Running'), 'running', SLOW);
    await clickWhenReady('button', 'Stop it');
    await until(() => shown('Hub service stopped.'), 'the stop note', SLOW);
    await until(() => shown('🟡 Installed, not running'), 'not running', SLOW);

    await until(() => !checkbox().disabled, 'the check box', SLOW);
    equal(checkbox().checked, true, 'auto-start on');
    checkbox().click();
    await until(
      () => shown('The hub will not start with this computer until you switch this back on.'),
      'the auto-start-off note',
      SLOW,
    );
    await until(() => !checkbox().checked, 'auto-start off', SLOW);
    equal(buttonOf('Start it')?.disabled, true, 'Start it disabled');
    ok(
      shown(
        'Switch on “Start the hub with this computer” first — starting it is not possible while that is off.',
      ),
      'the start-blocked text',
    );

    await until(() => !checkbox().disabled, 'the check box again', SLOW);
    checkbox().click();
    await until(() => checkbox().checked, 'auto-start on again', SLOW);
    await clickWhenReady('button', 'Start it', SLOW);
    await until(() => shown('Hub service started.'), 'the start note', SLOW);
    await until(() => shown('🟢 Running'), 'running again', SLOW);
  },
  { timeoutMs: 400_000 },
);

test(
  'removing the service locks the sign step again',
  async () => {
    await clickWhenReady('[role="tab"]', 'Status');
    await clickWhenReady('button', 'Remove the service', SLOW);
    await until(() => shown('Hub service stopped and removed.'), 'the removal note', SLOW);
    await until(
      () => heading(`🔒 Step 2 — Sign this hub to ${a.vesselName}`),
      'step 2 locked',
      SLOW,
    );
    ok(heading('▶ Step 1 — Install the background service'), 'step 1 to do');
  },
  { timeoutMs: 200_000 },
);
