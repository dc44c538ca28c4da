// The app root in the real program on the local deployment, signed in as the seeded dev account
// at this run's stand-ins: the view parameter, navigate_view, the hidden systems view, and the
// sign-out wipe. The page's own reload would end the run, so the root's reload is recorded.
//
// --e2e-args: the cloud sync suite's {email, password, uid, ...}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { signOut } from '../../../src/core/auth';
import { AppRoot } from '../../../src/app/AppRoot';
import { getItem, setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { createLocalVehicle } from '../../../src/core/VehicleManager';
import { emitWindowEvent } from '../../../src/core/windowEvents';
import { args, equal, ok, present, sleep, takeOverPage, test, until } from '../../harness';

interface Args {
  email: string;
  password: string;
  uid: string;
}

const a = args<Args>();

let reloads = 0;
const el = document.createElement('div');
document.body.append(el);

function byText(selector: string, text: string): HTMLElement | undefined {
  return [...document.querySelectorAll<HTMLElement>(selector)].find((b) =>
    b.textContent?.includes(text),
  );
}

const tabCurrent = () =>
  document.querySelector('nav[aria-label="Views"] [aria-current="page"]')?.textContent ?? null;
const sectionCurrent = () =>
  document.querySelector('nav[aria-label="Systems"] [aria-current="page"]')?.textContent ?? null;

test('signed in with a vehicle, ?view=crew opens Settings on "Crew Sharing"', async () => {
  // The page's own app would reload the window after the sign-out wipe; this suite's root,
  // with a recorded reload, takes its place.
  await takeOverPage();
  localStorage.clear();
  sessionStorage.clear();
  equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
  // This profile already belongs to the account, so the root keeps it.
  setItem('lt_data_owner_uid', a.uid);
  createLocalVehicle('Sea Breeze', 'boat');
  window.history.replaceState(null, '', `${window.location.pathname}?view=crew#top`);
  createRoot(el).render(
    createElement(AppRoot, {
      reload: () => {
        reloads += 1;
      },
    }),
  );
  await until(
    () => byText('[role="tab"]', 'Crew Sharing') !== undefined,
    'the settings tabs',
    60_000,
  );
  const crew = present(byText('[role="tab"]', 'Crew Sharing'), 'the crew tab');
  ok(crew.classList.contains('btn-primary'), 'Crew Sharing is the primary tab');
  equal(tabCurrent(), null, 'no tab-bar item is current for Settings');
  ok(byText('h1', 'BERTHLARK') !== undefined, 'the header at 1024 px');
});

test('navigate_view: "water" changes nothing; "dashboard" shows the systems view', async () => {
  emitWindowEvent('navigate_view', 'water');
  await sleep(300);
  ok(byText('[role="tab"]', 'Crew Sharing') !== undefined, 'Settings still shows');
  const systems = present(document.querySelector<HTMLElement>('.systems-view'), 'systems view');
  ok(systems.hidden, 'the systems view is hidden behind Settings');
  emitWindowEvent('navigate_view', 'dashboard');
  await until(() => !systems.hidden, 'the systems view to show');
  ok(sectionCurrent()?.includes('Dashboard') === true, 'Dashboard is the current section');
  equal(tabCurrent(), '📊Vessel', 'the current tab-bar item');
});

test('"trip_settings" marks "Trip Planner" and keeps the systems view mounted, hidden', async () => {
  const systems = present(document.querySelector<HTMLElement>('.systems-view'), 'systems view');
  emitWindowEvent('navigate_view', 'trip_settings');
  await until(() => tabCurrent() === '🗺️Trip Planner', 'Trip Planner to be current');
  ok(systems.isConnected && systems.hidden, 'the same systems view is hidden, not unmounted');
  ok(document.querySelector('header') === null, 'no header on the planner views');
  emitWindowEvent('navigate_view', 'no-such-view');
  await sleep(300);
  equal(tabCurrent(), '🗺️Trip Planner', 'the current item after an unknown key');
});

test('signing out wipes the profile and asks for a reload', async () => {
  await signOut();
  await until(() => reloads === 1, 'the reload after the wipe', 10000);
  equal(getItem('lt_data_owner_uid'), null, 'the data owner');
  equal(getItem('lt_vehicles'), null, 'the vehicle list');
});
