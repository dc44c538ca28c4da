// The app root in the real shell, run by bench/app-root/run in two phases, one launch each:
//   prepare   signs the dev account in and lets its vehicle arrive, so the next launch opens
//             straight into the main layout;
//   dispatch  times one settings_updated on a page holding only a no-op listener, then with
//             the root, the hidden systems view and Settings mounted.
// (Start-up is timed by cold_start.ts, from launch and against a bare page.)
//
// --e2e-args: {phase, email, password, uid}
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { AppRoot } from '../../web/src/app/AppRoot';
import { setItem } from '../../web/src/core/profileStorage';
import { signInWithPassword } from '../../web/src/core/testing/passwordSignIn';
import { emitWindowEvent, onWindowEvent } from '../../web/src/core/windowEvents';
import { args, note, takeOverPage, test, until } from '../../web/e2e/harness';

interface Args {
  phase: 'prepare' | 'dispatch';
  email: string;
  password: string;
  uid: string;
}

const a = args<Args>();
// The page's clock is coarse (1 ms): dispatches are repeated until a batch lasts this long.
const BATCH_MS = 300;

const isMain = () => document.querySelector('.main-layout') !== null;

function mountOwnRoot(search: string): void {
  window.history.replaceState(null, '', `${window.location.pathname}${search}`);
  const el = document.createElement('div');
  document.body.append(el);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
}

// The mean time of one settings_updated with everything it causes rendered and committed.
function perDispatch(): number {
  let n = 0;
  const start = performance.now();
  while (performance.now() - start < BATCH_MS) {
    flushSync(() => emitWindowEvent('settings_updated'));
    n += 1;
  }
  return (performance.now() - start) / n;
}

if (a.phase === 'prepare') {
  test(
    'the dev account signs in and its vehicle opens the main layout',
    async () => {
      await takeOverPage();
      localStorage.clear();
      await signInWithPassword(a.email, a.password);
      setItem('lt_data_owner_uid', a.uid);
      mountOwnRoot('');
      await until(isMain, 'the main layout', 30000);
      // Lets the first cloud push of the new profile go out before the program ends.
      await new Promise((r) => setTimeout(r, 3000));
    },
    { timeoutMs: 45000 },
  );
} else {
  test('one settings_updated with the root mounted, against a no-op listener', async () => {
    await takeOverPage();
    const stop = onWindowEvent('settings_updated', () => undefined);
    perDispatch(); // warm-up
    const baseline = perDispatch();
    stop();
    mountOwnRoot('?view=settings');
    await until(isMain, 'the main layout', 30000);
    await until(() => document.querySelector('[role="tab"]') !== null, 'the settings tabs', 15000);
    const hidden = document.querySelector<HTMLElement>('.systems-view');
    if (!hidden?.hidden) throw new Error('the systems view is not mounted and hidden');
    perDispatch(); // warm-up
    const mounted = perDispatch();
    note(
      `dispatch: ${mounted.toFixed(3)} ms with root, hidden systems view and Settings; ` +
        `${baseline.toFixed(3)} ms with a no-op listener`,
    );
  });
}
