// The integrations road: the dev account saves the receiver's public-looking address as a
// "Generic JSON" webhook on Settings → "Notifications", the cloud plays an alert and the
// receiver logs the POST; "Create token" shows a read-API token and "Copy" puts it on the
// system clipboard. Each step is one case.
import { execFileSync } from 'node:child_process';
import type { Run } from '../../runner/context.js';
import { DEV_VID as VID, signInAsDevStep } from '../../runner/devSeed.js';
import { until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { cloud, readDoc } from 'testbed/lib/client.js';
import {
  mapReceiverInCloud,
  playAlert,
  receivedRequests,
  receiverCa,
} from 'testbed/webhook-receiver/receiver.js';

const HOOK = 'https://hooks.example.test/h/abc';

interface World {
  session: Session;
  page: Page;
  token?: string;
}

const show = (v: unknown) => JSON.stringify(v);

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

const tokenText = (page: Page) =>
  page.run<string>(
    'const el = document.querySelector("[data-testid=integration-token]"); return el ? el.textContent : "";',
  );

function clipboard(): string {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
    encoding: 'utf8',
    timeout: 30_000,
  });
}

function steps(run: Run): Step<World>[] {
  return [
    signInAsDevStep(),
    {
      title: 'Settings → "Notifications" shows "Integrations"',
      async run({ page }) {
        await page.clickCss('button[aria-label="Vehicle and account menu"]');
        await page.clickText('Manage Vehicle');
        await page.clickText('Notifications', { selector: '[role=tab]' });
        await page.waitTexts([
          'Integrations',
          'Webhook',
          'Read API',
          'One integration per vehicle.',
        ]);
      },
    },
    {
      title: `Save ${HOOK} as "Generic JSON"; it reaches the vehicle document`,
      async run({ page }) {
        await mapReceiverInCloud(receiverCa(run.work('receiver')));
        await page.choose('Webhook format', 'Generic JSON');
        await page.fillField('Webhook address', HOOK);
        await page.clickText('Save', { selector: 'button' });
        await page.waitText(HOOK);
        const stored = await until('the webhook in the vehicle document', async () => {
          const list = JSON.parse(
            String((await readDoc(`vehicles/${VID}`))?.sh_notify_endpoints || '[]'),
          ) as Record<string, unknown>[];
          return list.find((d) => d.channel === 'webhook');
        });
        check(
          stored.address === HOOK && stored.template === 'generic' && stored.verified === true,
          `the stored webhook: ${show(stored)}`,
        );
      },
    },
    {
      title: 'An alert of the cloud reaches the receiver as a POST',
      async run() {
        const done = await playAlert({
          vid: VID,
          category: 'flood',
          state: 'fired',
          title: 'Flood',
          message: 'Bilge sensor wet',
        });
        check(
          show(done.map((d) => [d.status, d.error])) === show([[200, null]]),
          `the deliveries: ${show(done)}`,
        );
        const got = await receivedRequests();
        const body = got[0] ? (JSON.parse(got[0].body) as Record<string, unknown>) : null;
        check(
          got.length === 1 &&
            got[0]?.method === 'POST' &&
            got[0].path === '/h/abc' &&
            body?.event === 'alert.fired' &&
            body.vid === VID &&
            body.category === 'flood',
          `the receiver's log: ${show(got)}`,
        );
      },
    },
    {
      title: '"Create token" shows the token, which the read API takes',
      async run(w) {
        const { page } = w;
        await page.clickText('Create token', { selector: 'button' });
        const token = await until('the token shown', async () => {
          const t = await tokenText(page);
          return /^blk_[A-Za-z0-9_-]{43}$/.test(t) ? t : null;
        });
        w.token = token;
        const r = await cloud(`/api/integration/status?vid=${VID}`, {
          headers: { Authorization: `Bearer ${token}` },
        });
        check(r.status === 200, `the read API: HTTP ${r.status}`);
      },
    },
    {
      title: '"Copy" puts the token on the clipboard',
      async run(w) {
        const { page, token } = w;
        check(token, 'no token yet');
        await page.clickText('Copy', { selector: 'button' });
        await page.waitText('Copied');
        // Compared, never printed: the token is a credential.
        await until('the token on the clipboard', async () => clipboard() === token);
      },
    },
  ];
}

export async function integrations(run: Run, driven: Driven): Promise<void> {
  let w: World | undefined;
  try {
    w = await runSteps<World>(run, steps(run), {
      open: () => openProgram(driven),
      redact: (text) => text.replace(/blk_[A-Za-z0-9_-]+/g, 'blk_<redacted>'),
    });
  } finally {
    await w?.session.close();
  }
}
