// The Settings page against the stand-ins: the Auth and Firestore emulators (with our rules) and
// the cloud API stand-in, signed in through the app's own auth module. Secrets and request
// bodies are compared, never printed.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { readFile } from 'node:fs/promises';
import { describe, expect, it, onTestFinished } from 'vitest';
import { DEMO_EMAIL } from '../account';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { getItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { scriptedScheduler } from '../core/testing/scriptedScheduler';
import { documentAnswered } from '../core/testing/serverAnswered';
import { addNewVehicle, createLocalVehicle, getActiveVehicleId } from '../core/VehicleManager';
import { SettingsPage } from './SettingsPage';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

type Me = testbed.TestUser;

function mountPage(me: Me) {
  return render(<SettingsPage user={{ uid: me.uid, email: me.email }} />);
}

async function seedVehicle(vid: string, allowedUsers: string[], owner?: string) {
  await testbed.seedDoc(`vehicles/${vid}`, {
    lt_vessel_name: vid,
    allowedUsers,
    ...(owner ? { owner } : {}),
  });
}

function openAdvanced() {
  fireEvent.click(screen.getByRole('button', { name: '▸ Advanced Vehicle Settings' }));
}

/** The cloud's Device Password for `vid` equals `password` (asked as `me`; not printed). */
async function cloudPasswordIs(me: Me, vid: string, password: string): Promise<boolean> {
  const r = await testbed.cloud(`/api/devicepw?vid=${vid}`, { token: me.idToken });
  return r.status === 200 && r.body?.password === password;
}

describe('the binding reaches the cloud', () => {
  it('typing "Sea Breeze" stores it at each keystroke, and the vehicle document soon holds it', async () => {
    const me = await signInNewUser();
    const vid = createLocalVehicle('Alpha', 'boat');
    await seedVehicle(vid, [me.uid], me.uid);
    const clock = scriptedScheduler();
    render(<CloudConfigSync scheduler={clock.scheduler} />);
    await until(() => getItem('lt_my_role') !== null, 'the vehicle document');
    mountPage(me);

    fireEvent.click(screen.getByRole('button', { name: 'Edit' }));
    const input = screen.getByPlaceholderText('e.g. Sea Breeze');
    const name = 'Sea Breeze';
    for (let i = 1; i <= name.length; i++) {
      fireEvent.change(input, { target: { value: name.slice(0, i) } });
      expect(getItem('lt_vessel_name')).toBe(name.slice(0, i));
    }
    // One push for the burst, 2 s after the last keystroke.
    act(() => clock.advance(2000));
    await untilAsync(
      async () => (await testbed.readDoc(`vehicles/${vid}`))?.lt_vessel_name === name,
      'the name in the vehicle document',
    );
  });
});

describe('creating a vehicle', () => {
  it('runs addNewVehicle and the switch, and stores the new vehicle’s Device Password', async () => {
    const me = await signInNewUser();
    const first = createLocalVehicle('Alpha', 'boat');
    mountPage(me);
    fireEvent.click(screen.getByRole('button', { name: '+ New' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Add New Vehicle' }));
    fireEvent.change(dialog.getByRole('textbox'), { target: { value: 'Second Boat' } });
    fireEvent.click(dialog.getByRole('button', { name: 'Create' }));
    const vid = getActiveVehicleId();
    expect(vid).not.toBe(first);
    await untilAsync(async () => {
      const posts = apiCalls(await testbed.requests(), '/api/devicepw').filter(
        (r) => r.method === 'POST' && (r.body as { vid?: unknown } | null)?.vid === vid,
      );
      return posts.length === 1 && posts[0]?.status === 200;
    }, 'the new vehicle’s Device Password in the cloud');
  });
});

describe('deleting a vehicle', () => {
  async function deleteActive(me: Me): Promise<string> {
    const vid = getActiveVehicleId();
    mountPage(me);
    fireEvent.click(screen.getByRole('button', { name: 'Delete this Vehicle' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Delete Vehicle' }));
    fireEvent.click(dialog.getByRole('checkbox'));
    fireEvent.click(dialog.getByRole('button', { name: 'Delete Permanently' }));
    return vid;
  }

  function twoLocal(): string {
    const vid = createLocalVehicle('Alpha', 'boat');
    addNewVehicle('Bravo', 'boat');
    return vid;
  }

  it('a vehicle with no other member is deleted from the cloud', async () => {
    const me = await signInNewUser();
    const vid = twoLocal();
    await seedVehicle(vid, [me.uid], me.uid);
    await deleteActive(me);
    await untilAsync(async () => (await testbed.readDoc(`vehicles/${vid}`)) === null, 'the delete');
    expect(getActiveVehicleId()).not.toBe(vid);
  });

  it('a shared vehicle only loses the user', async () => {
    const other = await testbed.createUser();
    const me = await signInNewUser();
    const vid = twoLocal();
    await seedVehicle(vid, [other.uid, me.uid], other.uid);
    await deleteActive(me);
    await untilAsync(async () => {
      const doc = await testbed.readDoc(`vehicles/${vid}`);
      return JSON.stringify(doc?.allowedUsers) === JSON.stringify([other.uid]);
    }, 'the user’s removal');
  });

  it('a delete that the rules refuse falls back to leaving the vehicle', async () => {
    const me = await signInNewUser();
    const vid = twoLocal();
    await seedVehicle(vid, [me.uid], me.uid);
    const rules = await readFile(testbed.RULES_FILE, 'utf8');
    const noDeletes = rules.replace(/allow delete: if[^;]*;/, 'allow delete: if false;');
    expect(noDeletes).not.toBe(rules);
    await testbed.reloadRules(noDeletes);
    try {
      await deleteActive(me);
      await untilAsync(async () => {
        const doc = await testbed.readDoc(`vehicles/${vid}`);
        return doc !== null && JSON.stringify(doc.allowedUsers) === '[]';
      }, 'the fallback removal');
    } finally {
      await testbed.reloadRules();
    }
  });
});

describe('the start-up vehicle card', () => {
  function modeSelect() {
    return screen.getByRole('combobox', { name: 'When the app opens' }) as HTMLSelectElement;
  }

  it('writes the choice to users/{uid}, showing "Saving…" meanwhile', async () => {
    const me = await signInNewUser();
    const vid = createLocalVehicle('Alpha', 'boat');
    mountPage(me);
    onTestFinished(await documentAnswered(['users', me.uid]));
    fireEvent.change(modeSelect(), { target: { value: 'default' } });
    expect(screen.getByText('Saving…')).toBeInTheDocument();
    expect(modeSelect()).toBeDisabled();
    await untilAsync(async () => {
      const doc = await testbed.readDoc(`users/${me.uid}`);
      return doc?.startupMode === 'default' && doc.activeVehicleId === vid;
    }, 'the default choice');
    await until(() => screen.queryByText('Saving…') === null, 'the save to end');
    await screen.findByText('Opens this vehicle every time you log in.', {}, { timeout: 10_000 });

    fireEvent.change(modeSelect(), { target: { value: 'last' } });
    await untilAsync(
      async () => (await testbed.readDoc(`users/${me.uid}`))?.startupMode === 'last',
      'the last-used choice',
    );
    await screen.findByText('Opens whichever vehicle you used last on this device.');
  });

  it('shows "Choose a vehicle…" while the stored vehicle is not a local one', async () => {
    const me = await signInNewUser();
    createLocalVehicle('Alpha', 'boat');
    await testbed.seedDoc(`users/${me.uid}`, {
      startupMode: 'default',
      activeVehicleId: 'v_elsewhere',
    });
    mountPage(me);
    await screen.findByText(
      'No vehicle chosen yet — pick one, or the app opens whichever you used last.',
    );
    const vehicle = screen.getByRole('combobox', { name: 'Vehicle to open' }) as HTMLSelectElement;
    expect(vehicle.selectedOptions[0]?.textContent).toBe('Choose a vehicle…');
  });

  it('is disabled for the demo login', async () => {
    const demo = await signInNewUser({ email: DEMO_EMAIL });
    createLocalVehicle('Alpha', 'boat');
    mountPage(demo);
    expect(modeSelect()).toBeDisabled();
  });
});

describe('the Device Password and the Vehicle Wi-Fi against the stand-in', () => {
  async function confirmPassword(password: string) {
    const field = within(screen.getByRole('group', { name: 'Device Password' }));
    fireEvent.click(field.getByRole('button', { name: 'Edit' }));
    fireEvent.change(field.getByPlaceholderText('Auto-generated per vehicle'), {
      target: { value: password },
    });
    fireEvent.click(field.getByRole('button', { name: 'Save' }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes, change it' }));
    return field.findByRole('status');
  }

  it('"Yes, change it" with no Shelly device: saved, and the cloud holds the new password', async () => {
    const me = await signInNewUser();
    const vid = createLocalVehicle('Alpha', 'boat');
    await seedVehicle(vid, [me.uid], me.uid);
    mountPage(me);
    openAdvanced();
    const status = await confirmPassword('Changed23');
    expect(status).toHaveTextContent('✓ Password saved (no reachable Shelly devices to update).');
    expect(status).not.toHaveTextContent('✗');
    expect(await cloudPasswordIs(me, vid, 'Changed23')).toBe(true);
    expect(getItem('sh_local_password_vid')).toBe(vid);
    expect(localStorage.getItem('sh_local_password')).toBeNull();
  });

  it('a cloud 500 adds the ✗ line and leaves the cloud’s copy as it was', async () => {
    const me = await signInNewUser();
    const vid = createLocalVehicle('Alpha', 'boat');
    await seedVehicle(vid, [me.uid], me.uid);
    // The password provisioned with the vehicle has been sent (it may have come before the
    // document); then the cloud gets a known one.
    await untilAsync(
      async () =>
        apiCalls(await testbed.requests(), '/api/devicepw').some((r) => r.method === 'POST'),
      'the provisioned password',
    );
    const set = await testbed.cloud('/api/devicepw', {
      token: me.idToken,
      body: { vid, password: 'Before234' },
    });
    expect(set.status).toBe(200);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/devicepw' },
      respond: { status: 500 },
    });
    mountPage(me);
    openAdvanced();
    const status = await confirmPassword('Changed23');
    expect(status).toHaveTextContent(
      "✗ The new password could not be saved to the cloud — this vehicle's other devices still use the old one. Save it again when online.",
    );
    expect(await cloudPasswordIs(me, vid, 'Before234')).toBe(true);
  });

  it('with the stand-in at 500 the Wi-Fi card still says "Saved on this device."', async () => {
    const me = await signInNewUser();
    const vid = createLocalVehicle('Alpha', 'boat');
    await seedVehicle(vid, [me.uid], me.uid);
    await testbed.addFault({
      match: { method: 'POST', path: '/api/wificred' },
      respond: { status: 500 },
    });
    mountPage(me);
    openAdvanced();
    const card = within(screen.getByRole('group', { name: 'Vehicle Wi-Fi' }));
    fireEvent.click(card.getByRole('button', { name: '+ Save a network' }));
    fireEvent.change(card.getByPlaceholderText('e.g. BoatNetwork'), {
      target: { value: 'BoatNet' },
    });
    fireEvent.click(card.getByRole('button', { name: 'Save' }));
    expect(card.getByText('Saved on this device.')).toBeInTheDocument();
    await untilAsync(
      async () => apiCalls(await testbed.requests(), '/api/wificred').some((r) => r.status === 500),
      'the refused save',
    );
    expect(card.getByText('📶 BoatNet')).toBeInTheDocument();
  });
});
