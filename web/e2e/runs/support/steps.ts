// The support road: the dev account opens Settings → "Support", files a ticket with its
// diagnostics attached, the stand-in desk answers it, the answer shows in the conversation, and
// "📋 Copy diagnostics" puts the bundle on the clipboard. Each step is one case.
import { execFileSync } from 'node:child_process';
import type { Run } from '../../runner/context.js';
import { DEV, signInAsDevStep } from '../../runner/devSeed.js';
import { until, type Page } from '../../runner/page.js';
import { openProgram, runSteps, type Driven, type Step } from '../../runner/program.js';
import type { Session } from '../../runner/webdriver.js';
import { cloud } from 'testbed/lib/client.js';
import { runQuery } from 'testbed/lib/firestoreRest.js';

const SUBJECT = 'Bilge pump alarm at night';
const ANSWER = 'Thanks — please check the float switch.';
const RESULTS = [
  'Copied — paste it into your support ticket.',
  'Shared.',
  'Could not reach the clipboard. Select the text below and copy it.',
];

interface World {
  session: Session;
  page: Page;
  ticketId?: string;
}

function check(ok: unknown, what: string): asserts ok {
  if (!ok) throw new Error(what);
}

function clipboard(): string {
  return execFileSync('xclip', ['-o', '-selection', 'clipboard'], {
    encoding: 'utf8',
    timeout: 30_000,
  });
}

/** The ticket of the dev account with SUBJECT, as the store holds it. */
async function filedTicket(): Promise<{ id: string; data: Record<string, unknown> } | undefined> {
  const r = await runQuery('tickets', [{ field: 'subject', op: 'EQUAL', value: SUBJECT }], 'owner');
  return r.docs[0];
}

function steps(): Step<World>[] {
  return [
    signInAsDevStep(),
    {
      title: 'Settings → "Support" shows no tickets yet',
      async run({ page }) {
        await page.clickCss('button[aria-label="Vehicle and account menu"]');
        await page.clickText('Manage Vehicle');
        await page.clickText('Support', { selector: '[role=tab]' });
        await page.waitTexts([
          'Software Updates',
          '💬 Report a problem',
          "No tickets yet. Open one and we'll reply here — and by email.",
        ]);
      },
    },
    {
      title: 'A ticket filed with diagnostics attached is listed as "New"',
      async run(w) {
        const { page } = w;
        await page.clickText('✉️ New ticket', { selector: 'button' });
        await page.fillField('Subject', SUBJECT);
        await page.fillField(
          'What happened? What were you doing at the time?',
          'The pump alarm sounded twice at anchor.',
        );
        await page.clickText('Open ticket', { selector: 'button' });
        await page.waitText(SUBJECT);
        await page.waitText('New');
        const t = await until('the ticket in the store', filedTicket);
        w.ticketId = t.id;
        check(t.data.status === 'new', `its status: ${String(t.data.status)}`);
        const msgs = await runQuery(`tickets/${t.id}/messages`, [], 'owner');
        const body = String(msgs.docs[0]?.data.body ?? '');
        check(
          msgs.docs.length === 1 &&
            body.includes(
              '--- diagnostics (attached from the app) ---\nBerthlark — diagnostic bundle',
            ),
          `its first message: ${msgs.docs.length} message(s), diagnostics attached: ${body.includes('diagnostic bundle')}`,
        );
        const notices = (await cloud('/__testbed/outbox')).body as {
          messages: { kind: string; ticketId: string; event: string }[];
        };
        check(
          notices.messages.some(
            (m) => m.kind === 'support-notify' && m.ticketId === t.id && m.event === 'created',
          ),
          'the desk was told about the ticket',
        );
      },
    },
    {
      title: 'The desk answers; opening the ticket shows the answer',
      async run({ page, ticketId }) {
        check(ticketId, 'no ticket yet');
        const r = await cloud('/__testbed/support/answer', {
          body: { ticketId, body: ANSWER, ref: 1042 },
        });
        check(r.status === 200, `the desk's answer: HTTP ${r.status}`);
        await page.clickText(SUBJECT, { selector: 'button' });
        await page.waitTexts([ANSWER, 'Support', 'Needs your reply', '#1042']);
        await page.clickText('← Back', { selector: 'button' });
        await page.waitText('#1042');
      },
    },
    {
      title: '"📋 Copy diagnostics" copies the bundle with the shell\'s architecture',
      async run({ page }) {
        await page.clickText('📋 Copy diagnostics', { selector: 'button' });
        const outcome = await until("the copy's result line", async () => {
          const body = await page.bodyText();
          return RESULTS.find((r) => body.includes(r));
        });
        check(outcome === RESULTS[0], `the result line reads "${outcome}"`);
        const arch = execFileSync('uname', ['-m'], { encoding: 'utf8' }).trim();
        // The system clipboard, where a paste takes it from: the page itself may read it only
        // from a paste the user makes.
        const text = await until('the bundle on the clipboard', async () => {
          const got = clipboard();
          return got.startsWith('Berthlark — diagnostic bundle') ? got : undefined;
        });
        const shown = await page.run<string>(
          'const el = document.querySelector(\'textarea[aria-label="Diagnostic bundle"]\'); return el ? el.value : "";',
        );
        check(shown === text, 'the box shows what was copied');
        check(
          text.includes(`architecture: ${arch}\n`),
          `no "architecture: ${arch}" line in the bundle`,
        );
        check(!text.includes(DEV.password), 'the bundle holds the password');
      },
    },
  ];
}

export async function support(run: Run, driven: Driven): Promise<void> {
  let w: World | undefined;
  try {
    w = await runSteps<World>(run, steps(), { open: () => openProgram(driven) });
  } finally {
    await w?.session.close();
  }
}
