// The Account page against the stand-ins, as a user clicks it: the contact record and its code
// road under the rules, the alternative address, a password on it, the vehicles shared with the
// user (invitations, mute, leave) and the API tokens, checked in the documents and on screen.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { GoogleAuthProvider, signInWithCredential } from 'firebase/auth';
import { disableNetwork, enableNetwork } from 'firebase/firestore';
import { afterEach, describe, expect, it } from 'vitest';
import { signIn as passwordSignIn } from 'testbed/lib/authEmulator';
import { authClient, docStore } from '../core/cloudClients';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { getItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { documentAnswered } from '../core/testing/serverAnswered';
import { scriptedScheduler } from '../core/testing/scriptedScheduler';
import { createLocalVehicle, DEMO_VEHICLE_ID, saveVehiclesMap } from '../core/VehicleManager';
import { ALERT_CATEGORY_KEYS, parseEndpoints } from '../notify/notifyEndpoints';
import { AccountPage } from './AccountSettings';
import { API_TOKENS_KEY } from './apiTokens';
import { APPLE_PRIVATE_RELAY_DOMAIN } from './contact';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const NUMBER = '+15551234567';
const DAY = 86_400_000;

function field(name: string): HTMLElement {
  return screen.getByRole('group', { name: `${name} field` });
}

async function lastCode(to: string): Promise<string> {
  let code = '';
  await untilAsync(async () => {
    const m = (await testbed.outbox()).filter((x) => x.kind === 'verify' && x.to === to).at(-1);
    code = typeof m?.code === 'string' ? m.code : '';
    return code !== '';
  }, `a code for ${to}`);
  return code;
}

async function confirmWith(label: string, code: string): Promise<void> {
  fireEvent.change(await screen.findByLabelText(`${label} code`), { target: { value: code } });
  fireEvent.click(screen.getByRole('button', { name: 'Confirm' }));
}

/** A Google account whose address is at the relay, signed in on the page's Auth client. */
async function signInHidden(): Promise<{ uid: string; email: string }> {
  const sub = `hidden-${Date.now()}`;
  const email = `${sub}@${APPLE_PRIVATE_RELAY_DOMAIN}`;
  const credential = GoogleAuthProvider.credential(
    JSON.stringify({ sub, email, email_verified: true }),
  );
  const result = await signInWithCredential(authClient, credential);
  return { uid: result.user.uid, email };
}

function inviteFields(vid: string, to: string, from: string, name: string) {
  const now = Date.now();
  return {
    vehicleId: vid,
    vehicleName: name,
    role: 'control',
    invitedBy: 'owner-uid',
    invitedByEmail: from,
    inviteeEmail: to,
    status: 'pending',
    createdAt: now,
    expiresAt: now + 30 * DAY,
  };
}

describe('contact details', () => {
  const stops: (() => void)[] = [];
  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
  });

  it('saves a number unverified, confirms it through the code road, and a new channel asks again', async () => {
    const me = await signInNewUser();
    render(<AccountPage />);
    // A write racing the page's fresh listen could be left out of what it hears.
    stops.push(await documentAnswered(['users', me.uid]));
    const mobile = await screen.findByRole('group', { name: 'Mobile number field' });
    fireEvent.click(within(mobile).getByRole('button', { name: 'Add' }));
    fireEvent.change(screen.getByLabelText('Mobile number'), { target: { value: '555 123 4567' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await untilAsync(
      async () => (await testbed.readDoc(`users/${me.uid}`))?.contact !== undefined,
      'the contact record',
    );
    expect((await testbed.readDoc(`users/${me.uid}`))?.contact).toEqual({
      mobile: NUMBER,
      verified: { mobile: false },
    });

    fireEvent.click(await within(field('Mobile number')).findByRole('button', { name: 'Verify' }));
    await screen.findByText(`Code sent to ${NUMBER}.`);
    const code = await lastCode(NUMBER);
    await confirmWith('Mobile number', String((Number(code) + 1) % 1_000_000).padStart(6, '0'));
    await screen.findByText('That code didn’t match — try again.');
    await confirmWith('Mobile number', code);
    await within(field('Mobile number')).findByText('✓ Verified');
    expect(await testbed.readDoc(`verifiedContacts/${me.uid}`)).toEqual({
      mobile: NUMBER,
      mobileChannel: 'sms',
    });
    // The rules took the page's own write of the flag, now that the cloud holds the number.
    await untilAsync(async () => {
      const doc = await testbed.readDoc(`users/${me.uid}`);
      return (doc?.contact as { verified?: { mobile?: boolean } }).verified?.mobile === true;
    }, 'verified.mobile stored');

    // A verified number shows its channel as text; the select comes only with "Change".
    expect(screen.queryByLabelText('Send messages by')).toBeNull();
    const sendBy = screen.getByText('SMS (text message)').parentElement as HTMLElement;
    fireEvent.click(within(sendBy).getByRole('button', { name: 'Change' }));
    fireEvent.change(screen.getByLabelText('Send messages by'), { target: { value: 'whatsapp' } });
    await within(field('Mobile number')).findByText('Awaiting confirmation');
    await untilAsync(async () => {
      const doc = await testbed.readDoc(`users/${me.uid}`);
      const c = doc?.contact as { messaging?: string; verified?: { mobile?: boolean } };
      return c.messaging === 'whatsapp' && c.verified?.mobile === false;
    }, 'the new channel stored unverified');
    expect(
      screen.getByText(
        'Alerts go to this number on WhatsApp. Changing this asks you to verify the number again.',
      ),
    ).toBeInTheDocument();
  });

  it('asks for a code only once the number just saved has reached the cloud', async () => {
    const me = await signInNewUser();
    render(<AccountPage />);
    stops.push(await documentAnswered(['users', me.uid]));
    // The save stays on this computer until the document channel is back.
    await disableNetwork(docStore);
    stops.push(() => void enableNetwork(docStore));
    const mobile = await screen.findByRole('group', { name: 'Mobile number field' });
    fireEvent.click(within(mobile).getByRole('button', { name: 'Add' }));
    fireEvent.change(screen.getByLabelText('Mobile number'), { target: { value: '555 123 4567' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    fireEvent.click(await within(field('Mobile number')).findByRole('button', { name: 'Verify' }));
    await settle(1000);
    expect((await testbed.outbox()).filter((m) => m.kind === 'verify')).toEqual([]);
    await enableNetwork(docStore);
    await screen.findByText(`Code sent to ${NUMBER}.`);
    expect(await lastCode(NUMBER)).toMatch(/^\d{6}$/);
  });

  it('confirms an alternative address and lists the invitations sent to it', async () => {
    const me = await signInHidden();
    const alt = `real.${Date.now()}@berthlark.test`;
    await testbed.seedDoc('vehicles/v_altboat01', {
      allowedUsers: ['owner-uid'],
      owner: 'owner-uid',
    });
    await testbed.seedDoc(
      'invites/inv-alt',
      inviteFields('v_altboat01', alt, 'skipper@berthlark.test', 'Alt Boat'),
    );
    render(<AccountPage />);
    stops.push(await documentAnswered(['users', me.uid]));
    const address = await screen.findByRole('group', {
      name: 'Email address friends can find you by field',
    });
    within(address).getByText(/You signed in with a hidden address/);
    screen.getByText(/You signed in with a hidden email address/);
    fireEvent.click(within(address).getByRole('button', { name: 'Add' }));
    fireEvent.change(screen.getByLabelText('Email address friends can find you by'), {
      target: { value: ` ${alt.toUpperCase()} ` },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save' }));
    await untilAsync(async () => {
      const doc = await testbed.readDoc(`users/${me.uid}`);
      return (doc?.contact as { altEmail?: string } | undefined)?.altEmail === alt;
    }, 'the address stored, trimmed and lower-cased');
    fireEvent.click(await within(address).findByRole('button', { name: 'Verify' }));
    await screen.findByText(`Code sent to ${alt}.`);
    await confirmWith('Email address friends can find you by', await lastCode(alt));
    await within(address).findByText('✓ Verified');
    within(address).getByText('Friends can now invite you using this address.');
    expect(await testbed.readDoc(`verifiedContacts/${me.uid}`)).toEqual({ altEmail: alt });
    const crew = screen.getByRole('region', { name: 'Crew Sharing' });
    await within(crew).findByText('Alt Boat');
    within(crew).getByText('from skipper@berthlark.test');
  });
});

describe('a password on the confirmed address', () => {
  async function hiddenWithAddress(): Promise<string> {
    const me = await signInHidden();
    const alt = `pw.${Date.now()}@berthlark.test`;
    await testbed.seedDoc(`verifiedContacts/${me.uid}`, { altEmail: alt });
    await testbed.seedDoc(`users/${me.uid}`, { contact: { altEmail: alt } });
    render(<AccountPage />);
    fireEvent.change(await screen.findByLabelText('New password'), {
      target: { value: 'harbour-light-7' },
    });
    return alt;
  }

  it('needs a recent sign-in', async () => {
    await hiddenWithAddress();
    await testbed.advanceClock(6 * 60 * 1000);
    fireEvent.click(screen.getByRole('button', { name: 'Set password' }));
    await screen.findByText(
      'For your security, setting a password needs a recent sign-in. Sign out, sign back in, and try again.',
    );
  });

  it('is set, and signs in with that address', async () => {
    const alt = await hiddenWithAddress();
    fireEvent.click(screen.getByRole('button', { name: 'Set password' }));
    await screen.findByText(
      'Password set. You can now sign in with your email address and password.',
    );
    expect(screen.getByLabelText('New password')).toHaveValue('');
    expect((await passwordSignIn(alt, 'harbour-light-7')).email).toBe(alt);
  });
});

describe('Crew Sharing', () => {
  async function sharedBoat(ownerEmail: string, me: testbed.TestUser, role: string, list = '') {
    await testbed.seedDoc('vehicles/v_crewboat1', {
      lt_vessel_name: 'Dev Boat',
      allowedUsers: ['owner-uid', me.uid],
      owner: 'owner-uid',
      members: {
        'owner-uid': { role: 'coowner', email: ownerEmail },
        [me.uid]: { role, email: me.email },
      },
      sh_notify_endpoints: list,
    });
  }

  it('accepts one invitation and declines another', async () => {
    const me = await signInNewUser({ verified: true });
    await testbed.seedDoc('vehicles/v_crewboat1', {
      allowedUsers: ['owner-uid'],
      owner: 'owner-uid',
    });
    await testbed.seedDoc(
      'invites/inv-one',
      inviteFields('v_crewboat1', me.email, 'dev@berthlark.test', 'Dev Boat'),
    );
    await testbed.seedDoc(
      'invites/inv-two',
      inviteFields('v_crewboat1', me.email, 'dev@berthlark.test', 'Other Boat'),
    );
    render(<AccountPage />);
    const crew = await screen.findByRole('region', { name: 'Crew Sharing' });
    const row = (await within(crew).findByText('Dev Boat')).closest('li') as HTMLElement;
    expect(row).toHaveTextContent('Dev Boat — Monitor & Control from dev@berthlark.test');
    fireEvent.click(within(row).getByRole('button', { name: 'Accept' }));
    await within(crew).findByText("You've joined Dev Boat.");
    expect((await testbed.readDoc('vehicles/v_crewboat1'))?.allowedUsers).toContain(me.uid);

    const other = (await within(crew).findByText('Other Boat')).closest('li') as HTMLElement;
    fireEvent.click(within(other).getByRole('button', { name: 'Decline' }));
    await within(crew).findByText('Invitation declined.');
    expect((await testbed.readDoc('invites/inv-two'))?.status).toBe('declined');
  });

  it('a monitor mutes (every member gets a push destination, theirs empty), unmutes and leaves', async () => {
    const me = await signInNewUser({ verified: true });
    await sharedBoat('dev@berthlark.test', me, 'monitor');
    render(<AccountPage />);
    const crew = await screen.findByRole('region', { name: 'Crew Sharing' });
    let row = (await within(crew).findByText(/Dev Boat — Monitor only/)).closest(
      'li',
    ) as HTMLElement;
    fireEvent.click(within(row).getByRole('button', { name: 'Mute' }));
    await within(crew).findByText("Dev Boat muted — its alerts won't reach you.");
    const list = parseEndpoints(
      String((await testbed.readDoc('vehicles/v_crewboat1'))?.sh_notify_endpoints),
    );
    expect(list.map((e) => [e.address, e.categories])).toEqual([
      ['owner-uid', [...ALERT_CATEGORY_KEYS]],
      [me.uid, []],
    ]);
    row = (await within(crew).findByText(/ · 🔇 muted/)).closest('li') as HTMLElement;

    fireEvent.click(within(row).getByRole('button', { name: 'Unmute' }));
    await within(crew).findByText('Dev Boat unmuted.');
    await untilAsync(async () => {
      const doc = await testbed.readDoc('vehicles/v_crewboat1');
      const own = parseEndpoints(String(doc?.sh_notify_endpoints)).find(
        (e) => e.address === me.uid,
      );
      return own?.categories.length === ALERT_CATEGORY_KEYS.length;
    }, 'the own push destination back on');

    fireEvent.click(within(row).getByRole('button', { name: 'Leave' }));
    const dialog = await screen.findByRole('dialog');
    within(dialog).getByText(
      'Leave "Dev Boat"? You\'ll lose access to it until its owner invites you again.',
    );
    fireEvent.click(within(dialog).getByRole('button', { name: 'Leave' }));
    await within(crew).findByText("You've left Dev Boat.");
    expect((await testbed.readDoc('vehicles/v_crewboat1'))?.allowedUsers).toEqual(['owner-uid']);
    await within(crew).findByText(
      "Invitations are sent to this account's email address, so ask the vehicle's owner to invite " +
        `${me.email}.`,
    );
  });

  it('removes the demo vehicle from the local profile', async () => {
    await signInNewUser({ verified: true });
    saveVehiclesMap({ [DEMO_VEHICLE_ID]: { id: DEMO_VEHICLE_ID, config: {} } });
    render(<AccountPage />);
    const crew = await screen.findByRole('region', { name: 'Crew Sharing' });
    const row = within(crew)
      .getByText(/🎬 Demo Vehicle — Demo \(read-only\)/)
      .closest('li');
    fireEvent.click(within(row as HTMLElement).getByRole('button', { name: 'Leave' }));
    fireEvent.click(
      within(await screen.findByRole('dialog')).getByRole('button', { name: 'Leave' }),
    );
    await within(crew).findByText('Demo vehicle removed.');
    within(crew).getByText('No vehicles are shared with you yet.');
  });
});

describe('API tokens', () => {
  it('shows the token once and keeps only its hash and hint, locally and in the vehicle document', async () => {
    await signInNewUser();
    const clock = scriptedScheduler();
    render(<CloudConfigSync scheduler={clock.scheduler} />);
    let vid = '';
    act(() => {
      vid = createLocalVehicle('Token Boat', 'boat');
    });
    await untilAsync(
      async () => (await testbed.readDoc(`vehicles/${vid}`))?.owner !== undefined,
      'the first upload',
    );
    render(<AccountPage />);
    fireEvent.change(screen.getByLabelText('Token label'), { target: { value: 'Home' } });
    fireEvent.click(screen.getByRole('button', { name: 'Generate' }));
    const shown = await screen.findByLabelText('New token');
    const token = (shown as HTMLInputElement).value;
    expect(token).toMatch(/^zorv_[0-9a-f]{48}$/);
    const copied: string[] = [];
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: (text: string) => {
          copied.push(text);
          return Promise.resolve();
        },
      },
    });
    fireEvent.click(screen.getByRole('button', { name: '📋 Copy token' }));
    await screen.findByText("Token copied — it won't be shown again.");
    expect(copied).toEqual([token]);

    act(() => clock.advance(2_000));
    let stored = '';
    await untilAsync(async () => {
      stored = String((await testbed.readDoc(`vehicles/${vid}`))?.sh_api_tokens ?? '');
      return stored.includes('"hash"');
    }, 'the tokens pushed');
    for (const text of [stored, getItem(API_TOKENS_KEY) ?? ''])
      expect(text.includes(token.slice(5))).toBe(false);
    const [record] = JSON.parse(stored) as { hash: string; hint: string; label: string }[];
    expect(record).toMatchObject({
      hint: `${token.slice(0, 9)}…${token.slice(-4)}`,
      label: 'Home',
    });
    await until(() => screen.queryByText(record?.hint ?? '-') !== null, 'the row');
  });
});
