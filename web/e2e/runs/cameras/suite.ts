// The Cameras page of the real program's app root (?view=cameras), signed in to the seeded
// vehicle with one camera record: its card, the webhook URL it reveals on request, and the
// motion badge once the camera (this suite) has posted to that URL.
//
// --e2e-args: the cloud suites' {email, password, uid, vid, firestore, projectId}.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { AppRoot } from '../../../src/app/AppRoot';
import { setItem } from '../../../src/core/profileStorage';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { seedVehicleDoc, type CloudArgs } from '../../cloudPage';
import { args, equal, ok, present, takeOverPage, test, until } from '../../harness';

const a = args<CloudArgs>();
const CAMERA = {
  id: 'tqm_cam_e2ecockp',
  type: 'camera',
  role: 'Camera',
  name: 'Cockpit',
  enabled: true,
};

const card = () => document.querySelector<HTMLElement>(`[data-testid="camera-card-${CAMERA.id}"]`);
const badge = () => card()?.querySelector('[data-testid="camera-badge"]')?.textContent ?? '';
const button = (text: string) =>
  [...(card()?.querySelectorAll('button') ?? [])].find((b) => b.textContent === text);

// Room for a machine several times slower than an idle one; each case's limit is the backstop.
const WAIT_MS = 60_000;

test(
  'the Cameras page (?view=cameras) shows the vehicle’s camera, with no event yet',
  async () => {
    await takeOverPage();
    localStorage.clear();
    const devices = JSON.stringify([CAMERA]);
    await seedVehicleDoc(a, { lt_devices: devices });
    equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
    setItem('lt_data_owner_uid', a.uid);
    setItem('lt_vehicles', JSON.stringify({ [a.vid]: { id: a.vid, config: {} } }));
    setItem('lt_active_vehicle_id', a.vid);
    setItem('lt_devices', devices);
    window.history.replaceState(null, '', `${window.location.pathname}?view=cameras`);
    const el = document.createElement('div');
    document.body.append(el);
    createRoot(el).render(createElement(AppRoot, { reload: () => undefined }));

    await until(() => card() !== null, 'the camera card', WAIT_MS);
    ok(card()?.textContent?.includes('Cockpit'), `the camera's name: ${card()?.textContent}`);
    await until(() => badge() === 'no events yet', `"no events yet" (${badge()})`, WAIT_MS);
    ok(!document.body.textContent?.includes('/api/camera'), 'no URL before it is asked for');
  },
  { timeoutMs: 240_000 },
);

test(
  'the URL shown after "Show webhook URL", posted to as the camera, turns the badge to "Motion"',
  async () => {
    present(button('Show webhook URL'), '"Show webhook URL"').click();
    await until(() => card()?.querySelector('code') != null, 'the webhook URL', WAIT_MS);
    const url = present(card()?.querySelector('code')?.textContent, 'the URL text');
    ok(
      url.includes(
        `/api/camera?vid=${encodeURIComponent(a.vid)}&device=${CAMERA.id}&event=camera.motion&k=`,
      ),
      'the URL names the vehicle, the camera and the motion event',
    );
    ok(!/&k=$/.test(url), 'the URL carries a secret');
    const answer = await fetch(url, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ alarm: { type: 'MD', channel: 0, device: 'Cockpit' } }),
    });
    equal(answer.status, 200, 'the cloud’s answer to the camera');
    await until(() => badge() === 'Motion', `"Motion" (${badge()})`, WAIT_MS);
  },
  { timeoutMs: 240_000 },
);
