// The burst-pipe acceptance run: a new skipper signs up, creates a boat, gets a crew hub through
// the vehicle document, adds the galley valve from the gateway on the LAN, starts a tank fill,
// and a flood sensor's report shuts the water off, through the hub and, with the hub gone,
// straight at the gateway. Driven through WebKitWebDriver as a user would; every outside party is
// a stand-in, and nothing in the program is mocked. run.ts sets the scene.
//
// Each step is one case; once a step fails the later ones fail as "not reached". On a failure
// the screen, its text, the stand-ins' logs and the program's stderr are written to the
// artifacts folder with every secret replaced by "<redacted>".
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { Run } from '../../runner/context.js';
import { canonical } from '../../runner/drive.js';
import { secretMark } from 'testbed/hub/hub.js';
import { STEP_WAIT_MS, Page, until } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import {
  heardSiren,
  INSTALL_RECORDER,
  READ_RECORDER,
  type RecordedContext,
} from '../../runner/audioRecorder.js';
import { Artifacts, BLANK_SECRETS_SCRIPT, Redactor } from './report.js';
import {
  cloud,
  cloudRequests,
  gatewayLog,
  Hub,
  mdnsLog,
  mergeDoc,
  notifications,
  outbox,
  ownerLookup,
  readDoc,
  registerHub,
  Sensor,
  signIn,
  sleep,
  type CloudEntry,
  type HubEntry,
} from './standins.js';
import type { Session } from '../../runner/webdriver.js';

/** How long the run's hub holds an idle long poll (hub.ts), as a real hub may. */
const HUB_HOLD_SECS = 60;

const LONG_WAIT_MS = 240_000; // discovery and the month document

const EMAIL = 'skipper@example.test';
const VESSEL = 'Sea Breeze';
const GATEWAY_ID = 'GWE2E0000001';
const VALVE_ID = 'VALVE0000001';
const VALVE_NAME = 'Galley Tap';
const HUB_ID = 'hub_e2e01';
const HUB_DEVICES =
  '[{"id":"hub_e2e01","type":"network_device","role":"Hub","name":"Hub — this computer","enabled":true,"hubRole":true,"netAgentEnrolled":true}]';
const INJECTED_DEVICE = '"</script><script>window.__e2eInjected=1</script>';
const FLOOD_DEVICE = 'shellyflood-e2e';
const FLOOD_TEXT = 'Flood Sensor Triggered! Instantly closing the valve.';
const FLOOD_NOTICE =
  'A high water level was detected by the local flood sensor. The smart valve has been instructed to instantly stop water flow.';
const ALARM_BANNER = 'ALARM ACTIVE - CLICK ANYWHERE TO ACKNOWLEDGE & MUTE';
const BANNER_SELECTOR = 'div, span, p, strong, [role=alert], [role=button]';
const LOG_CRITICAL = `CRITICAL: ${FLOOD_TEXT}`;
const LOG_LIMIT = '⚠️ Valve turned off due to limit reached.';
const LOG_HUB_CLOSE = 'Close command sent through the hub, which owns this valve.';
const LOG_HUB_OPEN = 'Open command sent through the hub, which owns this valve.';
const LOG_FALLBACK = 'The hub did not answer — sending the command directly this time.';
const LOG_GATEWAY_STOP = 'Local API Stop command received by Gateway.';

// ---------------------------------------------------------------------------------------------

/** Where the run's stand-ins and files are (run.ts gives them). */
export interface Scene {
  driven: Driven;
  hubControl: string;
  sensorControl: string;
  gatewayLog: string;
  mdnsLog: string;
  notifyLog: string;
  stderr: string;
  artifacts: string;
  appIp: string;
  gwIp: string;
  sensorIp: string;
}

const same = (a: unknown, b: unknown) =>
  JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));
const show = (v: unknown) => JSON.stringify(canonical(v));

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

function eq(actual: unknown, expected: unknown, what: string): void {
  if (!same(actual, expected))
    throw new Error(`${what}: expected ${show(expected)}, got ${show(actual)}`);
}

function devicesOf(text: unknown): Record<string, unknown>[] {
  if (typeof text !== 'string') return [];
  try {
    const v: unknown = JSON.parse(text);
    return Array.isArray(v) ? (v as Record<string, unknown>[]) : [];
  } catch {
    return [];
  }
}

// The exact request the program sends to the gateway (the raw post road).
const gatewayRequest = (ip: string, payload: string) =>
  `POST /api.shtml HTTP/1.1\r\nHost: ${ip}\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(payload)}\r\n\r\n${payload}`;

// ---------------------------------------------------------------------------------------------

interface World {
  session: Session;
  page: Page;
  hub: Hub;
  sensor: Sensor;
  password: string;
  redactor: Redactor;
  gwIp: string;
  sensorIp: string;
  gatewayLogFile: string;
  mdnsLogFile: string;
  notifyLogFile: string;
  uid?: string;
  idToken?: string;
  vid?: string;
  webhookSecret?: string;
  devicePassword?: string;
  hubKey?: string;
  /** When the tank fill began (for the usage hour). */
  fillStartedAt?: number;
}

function vidOf(w: World): string {
  check(w.vid, 'no vehicle id yet');
  return w.vid;
}

/** The user's own ID token, as the program's stand-ins know them; for the driver's own cloud reads. */
async function token(w: World): Promise<string> {
  if (!w.idToken) {
    const s = await signIn(EMAIL, w.password);
    w.uid = s.uid;
    w.idToken = s.idToken;
  }
  return w.idToken;
}

async function cloudSecret(w: World, path: string, field: string): Promise<string | undefined> {
  const r = await cloud(path, { token: await token(w) });
  const v = r.status === 200 ? (r.body as Record<string, unknown> | undefined)?.[field] : undefined;
  return typeof v === 'string' ? v : undefined;
}

async function webhookSecret(w: World): Promise<string> {
  if (!w.webhookSecret) {
    const s = await cloudSecret(
      w,
      `/api/webhooksecret?vid=${encodeURIComponent(vidOf(w))}`,
      'secret',
    );
    check(s, 'the cloud stand-in gave no webhook secret');
    w.webhookSecret = s;
    w.redactor.add(s);
  }
  return w.webhookSecret;
}

/**
 * The secrets the run may meet, so that artifacts can be cleaned of them. The hub key only when
 * asked: asking makes the key, and the program's own first request for it is what step 7 checks.
 */
async function learnSecrets(w: World, opts: { hubKey: boolean }): Promise<void> {
  if (!w.vid) return;
  const vid = encodeURIComponent(w.vid);
  await webhookSecret(w).catch(() => undefined);
  w.devicePassword ??= await cloudSecret(w, `/api/devicepw?vid=${vid}`, 'password').catch(
    () => undefined,
  );
  w.redactor.add(w.devicePassword);
  if (!opts.hubKey) return;
  w.hubKey ??= await cloudSecret(w, `/api/hub/key?vid=${vid}`, 'key').catch(() => undefined);
  w.redactor.add(w.hubKey);
}

const entries = async (since = 0) => (await cloudRequests()).slice(since);
const logged = (log: CloudEntry[], method: string, path: string) =>
  log.filter((e) => e.method === method && e.path === path);

async function hubValvePosts(w: World): Promise<HubEntry[]> {
  return (await w.hub.requests()).filter(
    (r) => r.method === 'POST' && r.path === '/api/hub/linktap/valve',
  );
}

async function openWater(w: World, by: 'mouse' | 'keyboard' = 'mouse'): Promise<void> {
  const go = (text: string) =>
    by === 'mouse' ? w.page.clickText(text) : w.page.pressText(text, 'button');
  await go('Vessel');
  await go('Water');
  await w.page.waitText('Fresh Water Systems');
}

async function openManageVehicle(w: World): Promise<void> {
  await w.page.clickCss('button[aria-label="Vehicle and account menu"]');
  await w.page.clickText('Manage Vehicle');
  await w.page.field('Units');
}

/** The messages of the panel's event log ("[<time>] <message>" lines), as shown. */
async function logLines(w: World): Promise<string[]> {
  const text = await w.page.bodyText();
  const at = text.lastIndexOf('Event Sentry Log');
  if (at < 0) return [];
  return text
    .slice(at)
    .split('\n')
    .map((l) => /^\[[^\]]+\] (.*)$/.exec(l.trim())?.[1])
    .filter((m): m is string => m !== undefined);
}

/** The panel's texts after the log's "Today" heading. */
async function todaysLog(w: World): Promise<string> {
  const text = await w.page.bodyText();
  const at = text.lastIndexOf('Today');
  return at < 0 ? '' : text.slice(at);
}

async function startTankFill(w: World): Promise<void> {
  await w.page.clickText('💧 START TANK FILL', { selector: 'button' });
  await w.page.waitText('OPEN (WATERING)');
}

// ---------------------------------------------------------------------------------------------
// The steps, in order.

const STEPS: Step<World>[] = [
  {
    title: 'Sign up',
    async run(w) {
      const { page } = w;
      await page.waitText('Berthlark Login', LONG_WAIT_MS);
      await page.clickText('Need an account? Sign Up');
      await page.waitText('Create Account');
      await page.fillField('Email', EMAIL);
      await page.fillField('Password', w.password);
      await page.clickCss('input[type=checkbox]');
      await page.clickText('Sign Up', { selector: 'button' });
      await page.waitText('Confirm your email');
      // The newest code once no other has come for 2 s: the first sign-in's reload may cut the
      // form's send off after it reached the cloud, and the confirmation page then sends again,
      // which replaces the first code (as a user would, the driver enters the last one).
      const newestCode = async () => {
        const m = (await outbox())
          .filter((x) => x.kind === 'verify' && x.to === EMAIL && x.channel === 'email')
          .pop();
        return typeof m?.code === 'string' ? m.code : undefined;
      };
      let seen: { code: string; since: number } | undefined;
      const code = await until('the verification code in the cloud outbox', async () => {
        const now = await newestCode();
        if (now === undefined) return undefined;
        if (seen?.code !== now) seen = { code: now, since: Date.now() };
        return Date.now() - seen.since >= 2000 ? now : undefined;
      });
      await page.fillField('Code', code);
      await page.clickText('Confirm', { selector: 'button' });
      const signedIn = "You're signed in. How do you want to start?";
      await page.waitText(signedIn);
      await w.session.refresh();
      await page.waitText(signedIn);

      await token(w);
      const log = await entries();
      const start = logged(log, 'POST', '/api/verify/start');
      check(
        start.some(
          (e) =>
            e.uid === w.uid &&
            (e.body as { channel?: unknown } | null)?.channel === 'email' &&
            e.status === 200,
        ),
        `no "/api/verify/start" {channel "email"} with the user's Bearer token: ${show(start)}`,
      );
      const confirm = logged(log, 'POST', '/api/verify/confirm');
      check(
        confirm.some((e) => e.uid === w.uid && e.status === 200),
        `no answered "/api/verify/confirm" with the user's Bearer token: ${show(confirm)}`,
      );
      const account = await ownerLookup(w.uid ?? '');
      eq(account?.emailVerified, true, "the Auth emulator's emailVerified");
    },
  },
  {
    title: 'Sign out, then sign in through "Berthlark Login"',
    async run(w) {
      const { page } = w;
      await page.clickText('Sign out', { selector: 'button' });
      await page.waitText('Berthlark Login');
      const mark = (await entries()).length;
      await page.fillField('Email', EMAIL);
      await page.fillField('Password', w.password);
      await page.clickText('Sign In', { selector: 'button' });
      await page.waitText("You're signed in. How do you want to start?");
      await until('"/api/auth/welcome" with the Bearer token after the sign-in', async () =>
        logged(await entries(mark), 'POST', '/api/auth/welcome').some(
          (e) => e.uid === w.uid && e.status === 200,
        ),
      );
      await until(`users/${w.uid} with email, lastLoginAt and createdAt`, async () => {
        const d = await readDoc(`users/${w.uid}`);
        return (
          d !== null &&
          d.email === EMAIL &&
          typeof d.lastLoginAt === 'number' &&
          typeof d.createdAt === 'number'
        );
      });
    },
  },
  {
    title: '"Slip Holder", "Sea Breeze", "Create vehicle"',
    async run(w) {
      const { page } = w;
      await page.clickText('Slip Holder');
      await page.fillField('Name', VESSEL);
      await page.clickText('Create vehicle', { selector: 'button' });
      await until('the header "BERTHLARK"', () => page.find('BERTHLARK', 'header h1'));
      const vid = await until(
        'lt_active_vehicle_id',
        async () => (await page.storage('lt_active_vehicle_id')) || undefined,
      );
      w.vid = vid;
      // The crew's hub, known to the cloud before anyone asks it for a key.
      await registerHub(vid, w.hub.control);
      let last: unknown;
      await until(`vehicles/${vid} as created`, async () => {
        const d = await readDoc(`vehicles/${vid}`);
        last = d;
        const members = (d?.members ?? {}) as Record<string, unknown>;
        return (
          d !== null &&
          d.lt_vessel_name === VESSEL &&
          d.lt_vehicle_type === 'boat' &&
          same(d.allowedUsers, [w.uid]) &&
          d.owner === w.uid &&
          same(members[w.uid ?? ''], { role: 'coowner', email: EMAIL })
        );
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the document: ${show(last)}`);
      });
      await until(
        '"POST /api/devicepw" and "GET /api/webhooksecret?vid=<vid>" logged',
        async () => {
          const log = await entries();
          return (
            logged(log, 'POST', '/api/devicepw').some((e) => e.uid === w.uid && e.status === 200) &&
            logged(log, 'GET', '/api/webhooksecret').some(
              (e) => e.uid === w.uid && e.query.vid === vid && e.status === 200,
            )
          );
        },
      );
      await learnSecrets(w, { hubKey: false });
      const storage = await page.storageAll();
      for (const key of ['sh_webhook_secret', 'sh_local_password'])
        check(!(key in storage), `${key} is in localStorage`);
      const leaked = Object.keys(storage).filter(
        (k) => w.redactor.redact(storage[k] ?? '') !== storage[k],
      );
      check(
        leaked.length === 0,
        `a secret's value lies in localStorage under ${leaked.join(', ')}`,
      );
    },
  },
  {
    title: 'The hub record arrives through the vehicle document',
    async run(w) {
      const vid = vidOf(w);
      await sleep(3000);
      await mergeDoc(`vehicles/${vid}`, { lt_devices: HUB_DEVICES });
      const hubRecord = JSON.parse(HUB_DEVICES)[0] as Record<string, unknown>;
      await until('the hub record in local lt_devices', async () =>
        devicesOf(await w.page.storage('lt_devices')).some((d) => same(d, hubRecord)),
      );
    },
  },
  {
    title: 'Vehicle menu, "Manage Vehicle", "Units": "Metric (Liters)"',
    async run(w) {
      const vid = vidOf(w);
      await openManageVehicle(w);
      await w.page.choose('Units', 'Metric (Liters)');
      let last: unknown;
      await until(`vehicles/${vid} with lt_unit "metric" and the hub`, async () => {
        const d = await readDoc(`vehicles/${vid}`);
        last = { lt_unit: d?.lt_unit, lt_devices: d?.lt_devices };
        return d?.lt_unit === 'metric' && devicesOf(d.lt_devices).some((x) => x.id === HUB_ID);
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the document has ${show(last)}`);
      });
    },
  },
  {
    title: '"Devices", "+ Add a device", "LinkTap Valve", "Already done — continue"',
    async run(w) {
      const { page } = w;
      const vid = vidOf(w);
      await page.clickText('Devices');
      await page.clickText('+ Add a device');
      await page.clickText('LinkTap Valve');
      await page.clickText('Already done — continue');
      await page.waitText('Select a Valve', LONG_WAIT_MS);
      const choice = `${VALVE_NAME} (${VALVE_ID})`;
      await page.waitText(choice);
      const shown = (await page.bodyText()).split(choice).length - 1;
      eq(shown, 1, `how often "${choice}" is listed`);
      await page.clickText('Add Valve', { selector: 'button' });
      await page.waitText('Valve Added!');

      const asked = mdnsLog(w.mdnsLogFile).some((q) =>
        q.questions.some((x) => x.name.replace(/\.$/, '').toLowerCase() === '_http._tcp.local'),
      );
      check(asked, 'the mDNS responder was never asked for "_http._tcp.local."');
      const raw = gatewayLog(w.gatewayLogFile).map((e) => e.raw);
      const probes = raw.filter((r) => r.endsWith('{"cmd":0}'));
      check(probes.length > 0, 'the gateway got no {"cmd":0} probe');
      check(
        probes.every((r) => r.includes('\r\nContent-Length: 9\r\n')),
        `a probe without "Content-Length: 9": ${show(probes.find((r) => !r.includes('Content-Length: 9')))}`,
      );
      const list = gatewayRequest(w.gwIp, '{"cmd":16}');
      check(
        raw.includes(list),
        `the gateway never got exactly ${show(list)}; it got ${show(raw.filter((r) => !r.endsWith('{"cmd":0}')))}`,
      );

      eq(await page.storage('lt_gateway_ip'), w.gwIp, 'local lt_gateway_ip');
      eq(await page.storage('lt_gateway_id'), GATEWAY_ID, 'local lt_gateway_id');
      eq(await page.storage('lt_is_local_polling'), 'true', 'local lt_is_local_polling');

      let last: unknown;
      await until(`vehicles/${vid} with the gateway and both devices`, async () => {
        const d = await readDoc(`vehicles/${vid}`);
        const devices = devicesOf(d?.lt_devices);
        last = {
          lt_gateway_ip: d?.lt_gateway_ip,
          lt_gateway_id: d?.lt_gateway_id,
          lt_devices: devices,
        };
        const valve = devices.find((x) => x.type === 'linktap_valve');
        return (
          d?.lt_gateway_ip === w.gwIp &&
          d.lt_gateway_id === GATEWAY_ID &&
          devices.some((x) => x.id === HUB_ID) &&
          valve !== undefined &&
          valve.role === 'Fresh Water' &&
          valve.name === VALVE_NAME &&
          valve.linktapGatewayId === GATEWAY_ID &&
          valve.linktapDeviceId === VALVE_ID &&
          typeof valve.id === 'string' &&
          /^tqm_lt_[a-z0-9]{9}$/.test(valve.id)
        );
      }).catch((e: Error) => {
        throw new Error(`${e.message}; the document has ${show(last)}`);
      });
      // The wizard's dialog closes as a user would close it.
      if (await page.find('Done', 'button')) {
        await page.clickText('Done', { selector: 'button' });
        await page.waitGone('Valve Added!');
      }
    },
  },
  {
    title: '"Vessel", then "Water": the valve panel on the hub\'s long poll',
    async run(w) {
      const { page } = w;
      const vid = vidOf(w);
      await openWater(w);
      await page.waitTexts([
        VALVE_NAME,
        'CLOSED (SECURE)',
        'LINK OK (80%)',
        'Zorvant dashboard initialized.',
      ]);
      // Newest first: the log's first entry is its last line.
      const entriesShown = await logLines(w);
      eq(
        entriesShown[entriesShown.length - 1],
        'Zorvant dashboard initialized.',
        "the valve log's first entry",
      );

      await until('"GET /api/hub/key?vid=<vid>" logged', async () =>
        logged(await entries(), 'GET', '/api/hub/key').some(
          (e) => e.uid === w.uid && e.query.vid === vid && e.status === 200,
        ),
      );
      w.hubKey = await cloudSecret(w, `/api/hub/key?vid=${encodeURIComponent(vid)}`, 'key');
      check(w.hubKey, 'the cloud stand-in gave no hub key');
      w.redactor.add(w.hubKey);
      const mark = secretMark(w.hubKey);

      // A poll held the full wait by the hub that ended as the hub's answer.
      const holdMs = HUB_HOLD_SECS * 1000;
      const held = await until(
        `a long poll held ${HUB_HOLD_SECS} s that ended as a hub answer`,
        async () => {
          const polls = (await w.hub.requests()).filter(
            (r) => r.path === '/api/hub/linktap/state' && r.query.since !== undefined,
          );
          return polls.find((r) => {
            const t = w.hub.seen.get(r.seq);
            return (
              r.status === 200 &&
              r.outcome === 'answered' &&
              t?.answered !== undefined &&
              t.answered - t.first >= holdMs - 1_000
            );
          });
        },
        holdMs + STEP_WAIT_MS,
      );
      const polls = (await w.hub.requests()).filter((r) => r.path === '/api/hub/linktap/state');
      check(polls.length >= 2, `the hub logged ${polls.length} state polls`);
      eq(polls[0]?.query, { wait: '60' }, "the first poll's query");
      for (const p of polls.slice(1)) {
        check(
          /^\d+$/.test(p.query.since ?? '') &&
            p.query.wait === '60' &&
            Object.keys(p.query).length === 2,
          `a later poll's query: ${show(p.query)}`,
        );
      }
      for (const p of polls) {
        check(
          p.road === 'lan' &&
            p.key === 'known' &&
            p.member === w.uid &&
            p.headers['x-zorv-key'] === mark,
          `poll #${p.seq} did not carry the issued key (${p.key}, ${p.member === w.uid ? 'this user' : 'another member'})`,
        );
      }
      check(held.seq > (polls[0]?.seq ?? Infinity), 'the held poll came before the first');
      eq(logged(await entries(), 'POST', '/api/hub/relay').length, 0, '"/api/hub/relay" calls');
      const local = await page.storageAll();
      check(!(`lt_hub_key_${vid}` in local), `lt_hub_key_${vid} is in localStorage`);
      const leaked = Object.keys(local).filter(
        (k) => w.redactor.redact(local[k] ?? '') !== local[k],
      );
      check(
        leaked.length === 0,
        `a secret's value lies in localStorage under ${leaked.join(', ')}`,
      );
    },
  },
  {
    title: 'A tank fill of 20 L for 15 min opens the valve through the hub',
    async run(w) {
      const { page } = w;
      await page.fillField('Volume (Liters)', '20');
      await page.fillField('Max Duration (Mins)', '15');
      await page.fillField('Delay Start (Min / Sec)', '0', 0);
      await page.fillField('Delay Start (Min / Sec)', '0', 1);
      w.fillStartedAt = Date.now();
      await startTankFill(w);
      await page.waitText('Active Run Progress');
      const posts = await until('the open at the hub', async () => {
        const p = await hubValvePosts(w);
        return p.length > 0 ? p : undefined;
      });
      eq(posts.length, 1, 'valve commands at the hub');
      eq(
        posts[0]?.body,
        { devId: VALVE_ID, action: 'open', durationSecs: 900, volumeCapL: 20, mode: 'normal' },
        "the hub's valve command",
      );
      await page.waitTexts([
        'Sending API command: START watering. Duration: 15m, Limit: 20L',
        LOG_HUB_OPEN,
      ]);
      const commands = gatewayLog(w.gatewayLogFile).filter((e) =>
        [6, 7].includes((e.command as { cmd?: number } | null)?.cmd ?? -1),
      );
      eq(commands.length, 0, 'cmd 6 or 7 at the gateway');
    },
  },
  {
    title: 'Reports it must not act on',
    async run(w) {
      const { page, sensor } = w;
      const vid = vidOf(w);
      const secret = await webhookSecret(w);
      const listening = await w.session.executeAsync<unknown>(
        `const done = arguments[arguments.length - 1];
         window.__e2eEvents = [];
         window.__BERTHLARK_IPC__.listen('shelly-local-event', (e) => window.__e2eEvents.push(e.payload))
           .then(() => done(true), (err) => done(String(err)));`,
      );
      eq(listening, true, "listen('shelly-local-event') through the injected IPC object");

      const wrong = await sensor.send({
        kind: 'shelly',
        vid,
        device: FLOOD_DEVICE,
        event: 'flood.alarm',
        k: 'wrong',
      });
      eq([wrong.status, wrong.body], [403, 'Forbidden'], 'the answer to k "wrong"');
      const right = await sensor.send({
        kind: 'shelly',
        vid,
        device: INJECTED_DEVICE,
        event: 'temperature.change',
        k: secret,
      });
      eq([right.status, right.body], [200, 'OK'], 'the answer to the right k');
      const want = { device: INJECTED_DEVICE, event: 'temperature.change', ip: w.sensorIp, vid };
      await until('the shelly-local-event in the page', async () =>
        (await page.run<unknown[]>('return window.__e2eEvents;')).some((e) => same(e, want)),
      );
      await sleep(3000);
      const events = await page.run<unknown[]>('return window.__e2eEvents;');
      eq(events, [want], 'shelly-local-event payloads');
      await page.waitText('OPEN (WATERING)', 1000);
      const valve = (await w.hub.valves()).valves.find((v) => v.id === VALVE_ID);
      eq(valve?.record?.watering, '1', "the valve's watering flag at the hub");
      const closes = (await hubValvePosts(w)).filter(
        (p) => (p.body as { action?: unknown } | null)?.action === 'close',
      );
      eq(closes.length, 0, 'closes at the hub');
      eq(notifications(w.notifyLogFile).length, 0, 'Notify calls');
      eq(
        await page.run('return typeof window.__e2eInjected;'),
        'undefined',
        'typeof window.__e2eInjected',
      );
    },
  },
  {
    title:
      'A flood report from the sensor closes the valve through the hub and at the gateway at once',
    async run(w) {
      const { page, sensor } = w;
      const vid = vidOf(w);
      const secret = await webhookSecret(w);
      const gatewayBefore = gatewayLog(w.gatewayLogFile).length;
      eq(await page.run(INSTALL_RECORDER), 'installed', 'the audio recorder');
      await openManageVehicle(w);
      const answer = await sensor.send({
        kind: 'shelly',
        vid,
        device: FLOOD_DEVICE,
        event: 'flood.alarm',
        k: secret,
      });
      eq(
        answer,
        { status: 200, contentType: 'text/plain; charset=utf-8', body: 'OK' },
        "the listener's answer",
      );
      await until('the close at the hub', async () =>
        (await hubValvePosts(w)).some((p) => {
          const b = p.body as { devId?: unknown; action?: unknown } | null;
          return b?.devId === VALVE_ID && b.action === 'close';
        }),
      );
      await until('the Notify', async () => notifications(w.notifyLogFile).length > 0);
      await until(
        'the siren: a running context with a square oscillator at 400 Hz ramping to 800 Hz at +0.5 s',
        async () => heardSiren(await page.run<RecordedContext[] | null>(READ_RECORDER)),
      );
      await sleep(1000);
      const notified = notifications(w.notifyLogFile).map((n) => ({
        summary: n.summary,
        body: n.body,
      }));
      eq(notified, [{ summary: 'CRITICAL', body: FLOOD_TEXT }], 'Notify calls');
      // A flood stop does not wait on the hub: the valve's gateway gets cmd 7 at the same time.
      const stop = gatewayRequest(
        w.gwIp,
        `{"cmd":7,"gw_id":"${GATEWAY_ID}","dev_id":"${VALVE_ID}"}`,
      );
      eq(
        gatewayLog(w.gatewayLogFile)
          .slice(gatewayBefore)
          .map((e) => e.raw),
        [stop],
        'requests at the gateway',
      );
    },
  },
  {
    title: 'Back on "Water": the flood notice, the alarm banner, and the log',
    async run(w) {
      const { page } = w;
      // The flood notice covers the whole window, tab bar included, so the way back to
      // "Water" before acknowledging is the keyboard.
      await openWater(w, 'keyboard');
      await page.waitTexts(['Flood Detected!', FLOOD_NOTICE, ALARM_BANNER, 'CLOSED (SECURE)']);
      await until('the three messages under "Today"', async () => {
        const today = await todaysLog(w);
        return [LOG_CRITICAL, LOG_LIMIT, LOG_HUB_CLOSE].every((m) => today.includes(m));
      });
      // "Click anywhere": a real click where the banner shows.
      await page.clickWhere(ALARM_BANNER, BANNER_SELECTOR);
      await page.waitGone(ALARM_BANNER);
      await page.clickText('Acknowledge & Silence Alarm', { selector: 'button' });
      await page.waitGone('Flood Detected!');
      await page.waitGone(FLOOD_NOTICE);
    },
  },
  {
    title: "The month's usage history document",
    async run(w) {
      const vid = vidOf(w);
      const month = new Date().toISOString().slice(0, 7);
      const path = `vehicles/${vid}/history/${VALVE_ID}_${month}`;
      const hourStart = (t: number) => {
        const d = new Date(t);
        d.setMinutes(0, 0, 0);
        return d.getTime();
      };
      const hours = new Set([hourStart(w.fillStartedAt ?? Date.now()), hourStart(Date.now())]);
      const want = [
        { type: 'danger', message: LOG_CRITICAL },
        { type: 'warning', message: LOG_LIMIT },
        { type: 'success', message: LOG_HUB_CLOSE },
      ];
      let last: unknown;
      await until(
        `${path} with this hour's usage and the three events`,
        async () => {
          const d = await readDoc(path);
          last = d;
          if (!d) return false;
          const usage = (d.usageL ?? {}) as Record<string, unknown>;
          const events = Object.values((d.events ?? {}) as Record<string, unknown>);
          return (
            d.deviceId === VALVE_ID &&
            Array.isArray(d.allowedUsers) &&
            d.allowedUsers.includes(w.uid) &&
            Object.entries(usage).some(
              ([hour, litres]) =>
                hours.has(Date.parse(hour)) && typeof litres === 'number' && litres > 0,
            ) &&
            want.every((e) => events.some((x) => same(x, e)))
          );
        },
        LONG_WAIT_MS,
      ).catch((e: Error) => {
        throw new Error(`${e.message}; the document: ${show(last)}`);
      });
    },
  },
  {
    title: 'With the hub gone, a flood webhook stops the valve at the gateway',
    async run(w) {
      const { page, sensor } = w;
      const secret = await webhookSecret(w);
      const mark = (await entries()).length;
      await startTankFill(w);
      await w.hub.network('off');
      const gatewayBefore = gatewayLog(w.gatewayLogFile).length;
      const answer = await sensor.send({ kind: 'flood', k: secret, body: { test: true } });
      eq([answer.status, answer.body], [200, 'OK'], 'the answer to the flood webhook');
      await until(
        '"/api/hub/relay" logged',
        async () => logged(await entries(mark), 'POST', '/api/hub/relay').length > 0,
      );
      await page.waitTexts([LOG_FALLBACK, LOG_GATEWAY_STOP]);
      const stop = gatewayRequest(
        w.gwIp,
        `{"cmd":7,"gw_id":"${GATEWAY_ID}","dev_id":"${VALVE_ID}"}`,
      );
      check(stop.includes('Content-Length: 56\r\n'), 'the stop request form is not 56 bytes long');
      const sent = gatewayLog(w.gatewayLogFile)
        .slice(gatewayBefore)
        .map((e) => e.raw);
      check(
        sent.includes(stop),
        `the gateway never got exactly ${show(stop)}; it got ${show(sent)}`,
      );
      await until('a second Notify', async () => notifications(w.notifyLogFile).length >= 2);
      eq(notifications(w.notifyLogFile).length, 2, 'Notify calls');

      const seen = gatewayLog(w.gatewayLogFile).length;
      const get = await sensor.send({ kind: 'flood', method: 'GET', k: secret });
      eq(get.status, 405, 'the answer to a GET of "/api/webhook/flood"');
      const noKey = await sensor.send({ kind: 'flood', body: { test: true } });
      eq(noKey.status, 403, 'the answer to a POST without k');
      await sleep(2000);
      eq(
        gatewayLog(w.gatewayLogFile).slice(seen),
        [],
        'requests at the gateway after the refused reports',
      );
      eq(notifications(w.notifyLogFile).length, 2, 'Notify calls after the refused reports');
    },
  },
];

// ---------------------------------------------------------------------------------------------

async function collectArtifacts(
  w: World,
  step: number,
  artifactsDir: string,
  stderrFile: string,
): Promise<string> {
  const dir = `${artifactsDir}/step-${String(step).padStart(2, '0')}`;
  // The logs first, then the secrets (asking for them is itself logged).
  const grab = async <T>(f: () => Promise<T> | T): Promise<T | string> => {
    try {
      return await f();
    } catch (e) {
      return `unavailable: ${e instanceof Error ? e.message : String(e)}`;
    }
  };
  const logs = {
    cloud: await grab(() => cloudRequests()),
    hub: await grab(() => w.hub.requests()),
    sensor: await grab(() => w.sensor.requests()),
    gateway: await grab(() => gatewayLog(w.gatewayLogFile)),
    mdns: await grab(() => mdnsLog(w.mdnsLogFile)),
    notifications: await grab(() => notifications(w.notifyLogFile)),
  };
  await learnSecrets(w, { hubKey: true }).catch(() => undefined);
  const out = new Artifacts(dir, w.redactor);
  for (const [name, value] of Object.entries(logs)) out.json(`${name}-requests.json`, value);
  out.text('program-stderr.txt', await grab(() => readFileSync(stderrFile, 'utf8')));
  out.text('page-text.txt', await grab(() => w.page.bodyText()));
  out.json('local-storage.json', await grab(() => w.page.storageAll()));
  const blanked = await grab(() => w.page.run(BLANK_SECRETS_SCRIPT, [...secretsOf(w)]));
  if (typeof blanked !== 'string') {
    const png = await grab(() => w.session.screenshot());
    if (Buffer.isBuffer(png)) out.picture('screen.png', png);
  }
  return dir;
}

function secretsOf(w: World): string[] {
  return [w.password, w.webhookSecret, w.devicePassword, w.hubKey].filter(
    (s): s is string => typeof s === 'string' && s !== '',
  );
}

/** Runs every step in SCENE, each recorded as one case of RUN. */
export async function burstPipe(run: Run, scene: Scene): Promise<void> {
  const redactor = new Redactor();
  const password = randomBytes(18).toString('base64url');
  redactor.add(password);
  const hub = new Hub(scene.hubControl);
  const sensor = new Sensor(scene.sensorControl, scene.appIp);
  let w: World | undefined;
  try {
    w = await runSteps<World>(run, STEPS, {
      open: async () => {
        const { session, page } = await openProgram(scene.driven);
        hub.watch();
        w = {
          session,
          page,
          hub,
          sensor,
          password,
          redactor,
          gwIp: scene.gwIp,
          sensorIp: scene.sensorIp,
          gatewayLogFile: scene.gatewayLog,
          mdnsLogFile: scene.mdnsLog,
          notifyLogFile: scene.notifyLog,
        };
        return w;
      },
      onFailure: (world, step) =>
        collectArtifacts(world, step, scene.artifacts, scene.stderr).catch(
          (x: unknown) => `(artifacts failed: ${String(x)})`,
        ),
      redact: (text) => redactor.redact(text),
    });
  } finally {
    hub.stop();
    await w?.session.close();
  }
}
