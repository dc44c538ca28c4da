// Closing the real program's window: the page sends its pending writes first. The runner
// (scripts/shell-runs/close-flush.sh) closes the window the way a window manager does, at the
// line each phase prints, and starts the program again on the same data folders.
//
// --e2e-args: the cloud sync suite's {email, password, uid, vid, vesselName, firestore,
// projectId} plus `phase` and, for "edit" and "check", the new `name`:
// - "edit": the dev account's vehicle is synced from the cloud; the vessel is renamed; prints
//   "close-flush: renamed" and waits for the close (its push would go 2 s later);
// - "check": after the restart, the Firestore stand-in and the page hold the new name;
// - "hold": a flush that never ends; prints "close-flush: holding" and waits for the close.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { currentUser } from '../../../src/core/auth';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { documentAnswered, vehicleListAnswered } from '../../../src/core/testing/serverAnswered';
import { onWindowClose } from '../../../src/core/windowClose';
import { dispatchSettingsUpdated } from '../../../src/core/windowEvents';
import { args, equal, note, ok, sleep, takeOverPage, test, until } from '../../harness';

interface Args {
  email: string;
  password: string;
  uid: string;
  vid: string;
  vesselName: string;
  firestore: string;
  projectId: string;
  phase: 'edit' | 'check' | 'hold';
  name?: string;
}

const a = args<Args>();
const OWNER = { Authorization: 'Bearer owner' };

async function cloudName(): Promise<string | undefined> {
  const url = `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/vehicles/${a.vid}`;
  const r = await fetch(url, { headers: OWNER });
  if (!r.ok) throw new Error(`reading vehicles/${a.vid}: HTTP ${r.status}`);
  const doc = (await r.json()) as { fields?: Record<string, { stringValue?: string }> };
  return doc.fields?.lt_vessel_name?.stringValue;
}

function mountRoot(): void {
  const el = document.createElement('div');
  document.body.append(el);
  createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));
}

// The case that the close ends: it waits far longer than the runner takes to close.
function awaitClose(line: string): void {
  test(
    'the window closes while the page waits',
    async () => {
      note(line);
      await sleep(120_000);
    },
    { timeoutMs: 150_000 },
  );
}

// Held where the page can reach it, as a write waiting on a peer that never answers is: a
// promise nothing refers to is collected, and the shell then stops waiting at once.
let release: (() => void) | null = null;
const held = new Promise<void>((resolve) => (release = resolve));
Object.assign(window, { __closeFlushHeld: { held, release: () => release?.() } });

if (a.phase === 'hold') {
  test('a flush that never ends is registered', () => {
    onWindowClose(() => held);
  });
  awaitClose('close-flush: holding');
}

if (a.phase === 'edit') {
  test(
    'the vehicle is synced from the cloud, and the vessel is renamed',
    async () => {
      await takeOverPage();
      localStorage.clear();
      setItem('lt_data_owner_uid', a.uid);
      // The vehicle from an earlier run under an older name: the initial sync shows by
      // applying the cloud's name, and only after it is an edit pushed.
      setItem('lt_vehicles', JSON.stringify({ [a.vid]: { id: a.vid, config: {} } }));
      setItem('lt_active_vehicle_id', a.vid);
      setItem('lt_vessel_name', 'Older');
      await signInWithPassword(a.email, a.password);
      mountRoot();
      await until(() => getItem('lt_vessel_name') === a.vesselName, 'the initial sync', 30_000);
      equal(await cloudName(), a.vesselName, 'the name in the cloud before the edit');
      setItem('lt_vessel_name', a.name ?? '');
      dispatchSettingsUpdated();
    },
    { timeoutMs: 60_000 },
  );
  awaitClose('close-flush: renamed');
}

if (a.phase === 'check') {
  test(
    'after the restart the cloud and the page hold the new name',
    async () => {
      await takeOverPage();
      equal(await cloudName(), a.name, 'the name in the Firestore stand-in');
      equal(getItem('lt_vessel_name'), a.name, 'the name kept on this computer');
      mountRoot();
      await until(() => currentUser()?.uid === a.uid, 'the kept session', 30_000);
      const stops = await Promise.all([
        vehicleListAnswered(a.uid, 30_000),
        documentAnswered(['vehicles', a.vid], 30_000),
      ]);
      // Room for the initial sync to apply whatever the cloud holds.
      await sleep(3000);
      stops.forEach((stop) => stop());
      equal(getItem('lt_vessel_name'), a.name, 'the name after the initial sync');
      const menu = document.querySelector('button[aria-label="Vehicle and account menu"]');
      ok(
        menu?.getAttribute('title')?.includes(a.name ?? '-') === true,
        `the menu: ${menu?.getAttribute('title')}`,
      );
    },
    { timeoutMs: 90_000 },
  );
}
