// The Updates feature in the real program, signed in as the dev account on a vehicle of its own.
//
// --e2e-args: the cloud suites' {email, password, uid} and `mode`:
//   "required"  the update host publishes 1.1.0 with minSupportedVersion 1.0.99: the dialog
//               covers the dashboard and stays after Escape and a click outside it
//   "install"   it publishes a signed 1.1.0: the Support tab offers it, the button downloads it
//               with its progress (each text a line "progress: <text>"), and the last case ends
//               only when the relaunch ends this page
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { createLocalVehicle } from '../../../src/core/VehicleManager';
import { args, equal, note, ok, present, takeOverPage, test, until } from '../../harness';

const a = args<{ email: string; password: string; uid: string; mode: 'required' | 'install' }>();

function byText<T extends HTMLElement>(selector: string, text: string): T | undefined {
  return [...document.querySelectorAll<T>(selector)].find((b) => b.textContent?.includes(text));
}

const dialog = () => document.querySelector<HTMLElement>('[role="alertdialog"]');

async function open(view: string): Promise<void> {
  await takeOverPage();
  localStorage.clear();
  equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
  setItem('lt_data_owner_uid', a.uid);
  createLocalVehicle('Sea Breeze', 'boat');
  window.history.replaceState(null, '', `${window.location.pathname}?view=${view}`);
  const el = document.createElement('div');
  document.body.append(el);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
}

if (a.mode === 'required') {
  test('"Update required" shows above the dashboard', async () => {
    await open('dashboard');
    await until(() => dialog() !== null, 'the update-required dialog', 30_000);
    await until(() => document.querySelector('.main-layout') !== null, 'the dashboard', 30_000);
    const d = present(dialog(), 'the dialog');
    ok(d.textContent?.includes('Update required'), 'its heading');
    ok(
      d.textContent?.includes('You are running v1.0.98 — v1.0.99 or newer is required.'),
      `the versions line: ${d.textContent}`,
    );
    // What lies on top in the window's middle and corner belongs to the dialog.
    const middle = document.elementFromPoint(window.innerWidth / 2, window.innerHeight / 2);
    ok(middle !== null && d.parentElement?.contains(middle), 'the dialog covers the middle');
    const corner = document.elementFromPoint(2, 2);
    ok(corner !== null && d.parentElement?.contains(corner), 'its backdrop covers the corner');
    ok(byText('button', '⬇️ Get the latest version') !== undefined, 'its one action');
  });

  test('the dialog stays after Escape and a click outside it', async () => {
    for (const target of [document, document.body, present(dialog(), 'the dialog')]) {
      target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      target.dispatchEvent(new KeyboardEvent('keyup', { key: 'Escape', bubbles: true }));
    }
    const corner = present(
      document.elementFromPoint(2, 2),
      'what lies at the corner',
    ) as HTMLElement;
    corner.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    corner.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }));
    corner.click();
    await new Promise((r) => setTimeout(r, 500));
    ok(dialog() !== null, 'the dialog is still there');
  });
} else {
  test('the Support tab offers "⬇️ Download & Install v1.1.0"', async () => {
    await open('settings');
    const tab = await (async () => {
      await until(() => byText('[role="tab"]', 'Support') !== undefined, 'the Support tab', 30_000);
      return present(byText<HTMLButtonElement>('[role="tab"]', 'Support'), 'the Support tab');
    })();
    tab.click();
    await until(
      () => byText('button', '⬇️ Download & Install v1.1.0') !== undefined,
      'the Download & Install button',
      60_000,
    );
    // The page's own manifest read may answer after the plug-in's check.
    await until(
      () => document.body.textContent?.includes('🎉 New Update Available!') === true,
      'the card announcing 1.1.0',
      30_000,
    );
    ok(dialog() === null, 'no update is required');
  });

  test(
    'the button downloads and installs, then the program relaunches',
    async () => {
      const seen = new Set<string>();
      const watch = () => {
        const status = byText<HTMLElement>('[role="status"]', '');
        const text = status?.textContent ?? '';
        if (text && !seen.has(text)) {
          seen.add(text);
          note(`progress: ${text}`);
        }
      };
      new MutationObserver(watch).observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
      });
      present(
        byText<HTMLButtonElement>('button', '⬇️ Download & Install v1.1.0'),
        'the button',
      ).click();
      // Only the relaunch ends this page; a failure shows on the card instead.
      await until(
        () => {
          const failed = document.body.textContent?.match(/Update install failed: .*/);
          if (failed) throw new Error(failed[0]);
          return false;
        },
        'the relaunch',
        300_000,
      );
    },
    { timeoutMs: 320_000 },
  );
}
