// The Integrations panel against the stand-ins: the webhook saved as a user types it, synced to
// the vehicle document and delivered by the cloud to a loopback receiver; the read-API token
// created, reloaded, rotated and revoked; the cloud's failures; and what crew members see.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { playAlert, startReceiver, type Receiver } from 'testbed/webhook-receiver/receiver';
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
import { getActiveVehicleId } from '../core/VehicleManager';
import { ALERT_CATEGORY_KEYS } from '../notify/notifyEndpoints';
import { IntegrationsSection } from './IntegrationsSection';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

let receiver: Receiver;
beforeAll(async () => {
  receiver = await startReceiver();
});
afterAll(async () => {
  await receiver?.stop();
});
beforeEach(async () => {
  await receiver.reset();
  await receiver.mapInCloud();
});

const VID = 'v_integ0001';
const HOOK = 'https://hooks.example.test/h/abc';
const PUBLIC_HTTPS =
  'Needs a public https:// address — a private or local address is unreachable from the cloud, and http would send your alerts in the clear.';

const slackHook = {
  id: `webhook:${HOOK}`,
  channel: 'webhook',
  address: HOOK,
  label: 'Slack',
  categories: [...ALERT_CATEGORY_KEYS],
  verified: true,
  template: 'slack',
};

/** The vehicle opened by the sync and the panel on screen, for the signed-in user. */
async function openPanel(doc: Record<string, unknown>): Promise<() => void> {
  await testbed.seedDoc(`vehicles/${VID}`, { lt_vessel_name: 'Sea Breeze', ...doc });
  render(<CloudConfigSync />);
  await until(
    () => getActiveVehicleId() === VID && getItem('lt_my_role') !== null,
    `${VID} opened`,
  );
  const panel = render(<IntegrationsSection />);
  await screen.findByRole('group', { name: 'Integrations' });
  return panel.unmount;
}

async function openAsOwner(extra: Record<string, unknown> = {}) {
  const owner = await signInNewUser();
  return openPanel({ allowedUsers: [owner.uid], owner: owner.uid, ...extra });
}

const webhookSection = () => within(screen.getByRole('region', { name: 'Webhook' }));
const tokenSection = () => within(screen.getByRole('region', { name: 'Read API' }));

function typeAddress(text: string, submit: 'click' | 'enter' = 'click'): void {
  const field = webhookSection().getByRole('textbox', { name: 'Webhook address' });
  fireEvent.change(field, { target: { value: text } });
  if (submit === 'enter') fireEvent.keyDown(field, { key: 'Enter' });
  else fireEvent.click(webhookSection().getByRole('button', { name: 'Save' }));
}

const storedList = async () =>
  JSON.parse(
    String((await testbed.readDoc(`vehicles/${VID}`))?.sh_notify_endpoints || '[]'),
  ) as unknown[];

const readApi = (token: string) =>
  testbed.cloud(`/api/integration/status?vid=${VID}`, {
    headers: { Authorization: `Bearer ${token}` },
  });

const shownToken = () => tokenSection().getByTestId('integration-token').textContent ?? '';

async function createToken(scope: string): Promise<string> {
  fireEvent.change(tokenSection().getByLabelText('What this token may do'), {
    target: { value: scope },
  });
  const create = await tokenSection().findByRole('button', { name: 'Create token' });
  // The panel reads the current state first.
  await until(() => !create.hasAttribute('disabled'), 'the state read');
  fireEvent.click(create);
  await until(() => /^blk_.{43}$/.test(shownTokenOrEmpty()), 'the new token shown');
  return shownToken();
}

function shownTokenOrEmpty(): string {
  return screen.queryByTestId('integration-token')?.textContent ?? '';
}

async function confirmDialog(title: string, text: string, action: string): Promise<void> {
  const dialog = within(await screen.findByRole('dialog', { name: title }));
  dialog.getByText(text);
  fireEvent.click(dialog.getByRole('button', { name: action }));
}

describe('the webhook', () => {
  it('refuses private and plain addresses, stores a public one whole, and syncs it', async () => {
    await openAsOwner();
    typeAddress('http://example.com/h');
    webhookSection().getByText(PUBLIC_HTTPS);
    typeAddress('https://192.168.1.5/h', 'enter');
    webhookSection().getByText(PUBLIC_HTTPS);
    expect(getItem('sh_notify_endpoints') ?? '').not.toContain('webhook');

    fireEvent.change(webhookSection().getByLabelText('Webhook format'), {
      target: { value: 'slack' },
    });
    typeAddress(`${HOOK}#x`, 'enter');
    await webhookSection().findByText(HOOK);
    expect(webhookSection().queryByText(PUBLIC_HTTPS)).toBeNull();
    expect(webhookSection().getByText('Slack')).toBeTruthy();
    expect(JSON.parse(getItem('sh_notify_endpoints') ?? '[]')).toEqual([slackHook]);
    await untilAsync(
      async () => JSON.stringify(await storedList()) === JSON.stringify([slackHook]),
      'the webhook in the vehicle document',
    );

    // The cloud calls it on fire and on clear.
    await playAlert({
      vid: VID,
      category: 'flood',
      state: 'fired',
      title: 'Flood',
      message: 'Bilge',
    });
    await playAlert({
      vid: VID,
      category: 'flood',
      state: 'cleared',
      title: 'Flood',
      message: 'Dry',
    });
    const got = await receiver.requests();
    expect(got.map((r) => [r.method, r.path, JSON.parse(r.body)])).toEqual([
      ['POST', '/h/abc', { text: 'Flood: Bilge' }],
      ['POST', '/h/abc', { text: 'Flood: Dry' }],
    ]);

    // Removed, it leaves the document and gets nothing more.
    fireEvent.click(webhookSection().getByRole('button', { name: 'Remove' }));
    await webhookSection().findByRole('button', { name: 'Save' });
    await untilAsync(async () => (await storedList()).length === 0, 'the webhook removed');
    await receiver.reset();
    expect(
      await playAlert({ vid: VID, category: 'flood', state: 'fired', title: 'Flood' }),
    ).toEqual([]);
    expect(await receiver.requests()).toEqual([]);
  });
});

describe('the read-API token', () => {
  it('is shown once, kept in the cloud only as a hash, and rotated and revoked on confirmation', async () => {
    const unmount = await openAsOwner();
    const first = await createToken('read');
    tokenSection().getByText('Status only', { selector: 'strong' });
    expect(tokenSection().getByRole('button', { name: 'Hide' })).toBeTruthy();
    fireEvent.click(tokenSection().getByRole('button', { name: 'Hide' }));
    expect(shownToken()).toBe(`${first.slice(0, 9)}…`);
    expect((await readApi(first)).status).toBe(200);

    // The cloud's store and log hold no token text.
    const secret = first.slice(9);
    const store = await testbed.cloud('/__testbed/integration/tokens');
    expect(store.text).not.toContain(secret);
    expect(JSON.stringify(await testbed.requests())).not.toContain(secret);

    // After a reload only the prefix is left.
    unmount();
    render(<IntegrationsSection />);
    const reloaded = tokenSection();
    await reloaded.findByText('Shown once when created — rotate to get a new one.');
    expect(reloaded.getByTestId('integration-token').textContent).toBe(`${first.slice(0, 9)}…`);
    expect(reloaded.queryByRole('button', { name: 'Show' })).toBeNull();
    expect(reloaded.queryByRole('button', { name: 'Copy' })).toBeNull();
  });

  it('rotates with the confirmation its scope asks for; the old token stops working', async () => {
    await openAsOwner();
    const first = await createToken('read');

    fireEvent.click(tokenSection().getByRole('button', { name: 'Rotate' }));
    await confirmDialog(
      'Rotate token',
      'Create a new token? Anything using the current one stops working immediately.',
      'Cancel',
    );
    expect(shownToken()).toBe(first);

    fireEvent.change(tokenSection().getByLabelText('What this token may do'), {
      target: { value: 'control' },
    });
    tokenSection().getByText(
      'Can also turn the water ON, always for a limited time. Only choose this if something you trust needs to open the valve.',
    );
    fireEvent.click(tokenSection().getByRole('button', { name: 'Rotate' }));
    await confirmDialog(
      'Rotate token',
      'Create a new token with "Status + open and close the valve"? The current one stops working immediately.',
      'Rotate',
    );
    await until(() => /^blk_/.test(shownToken()) && shownToken() !== first, 'the rotated token');
    const second = shownToken();
    tokenSection().getByText('Status + open and close the valve', { selector: 'strong' });
    expect((await readApi(first)).status).toBe(401);
    expect((await readApi(second)).status).toBe(200);

    fireEvent.click(tokenSection().getByRole('button', { name: 'Revoke' }));
    await confirmDialog(
      'Revoke token',
      'Revoke this token? Anything using it stops reading immediately.',
      'Revoke',
    );
    await tokenSection().findByRole('button', { name: 'Create token' });
    expect(screen.queryByTestId('integration-token')).toBeNull();
    expect((await readApi(second)).status).toBe(401);
  });

  it('copies the token it holds, and reveals it when the clipboard refuses', async () => {
    const copied: string[] = [];
    let refuse = false;
    Object.defineProperty(navigator, 'clipboard', {
      configurable: true,
      value: {
        writeText: async (t: string) => {
          if (refuse) throw new Error('denied');
          copied.push(t);
        },
      },
    });
    await openAsOwner();
    const token = await createToken('safe');
    fireEvent.click(tokenSection().getByRole('button', { name: 'Hide' }));
    fireEvent.click(tokenSection().getByRole('button', { name: 'Copy' }));
    await tokenSection().findByText('Copied');
    expect(copied).toEqual([token]);
    // "Copied" goes after its two seconds.
    await until(() => tokenSection().queryByText('Copied') === null, 'Copied gone', 10_000);

    refuse = true;
    fireEvent.click(tokenSection().getByRole('button', { name: 'Copy' }));
    await tokenSection().findByText(
      'Could not copy — select the token above and copy it manually.',
    );
    expect(shownToken()).toBe(token);
  });

  it('shows the cloud’s failures under the section and keeps the token it shows', async () => {
    await openAsOwner();
    const token = await createToken('read');
    const path = '/api/integration/token';
    const rotate = async () => {
      fireEvent.click(tokenSection().getByRole('button', { name: 'Rotate' }));
      await confirmDialog(
        'Rotate token',
        'Create a new token? Anything using the current one stops working immediately.',
        'Rotate',
      );
    };
    const cases: [fault: Omit<testbed.Fault, 'match'>, text: string | RegExp][] = [
      [
        { respond: { status: 401, body: { error: 'unauthorized' } } },
        'Your session expired — sign in again.',
      ],
      [
        { respond: { status: 403, body: { error: 'forbidden' } } },
        'You can’t manage this vehicle’s integration.',
      ],
      [{ respond: { status: 500, body: {} } }, 'Could not reach the cloud (500).'],
      [{ close: true }, /^Could not reach the cloud: .+/],
    ];
    for (const [fault, text] of cases) {
      await testbed.addFault({ match: { method: 'POST', path }, ...fault });
      await rotate();
      await tokenSection().findByText(text);
      expect(shownToken()).toBe(token);
      expect(tokenSection().getByRole('button', { name: 'Rotate' })).not.toBeDisabled();
    }
    // Buttons wait while a request runs.
    await testbed.addFault({ match: { method: 'POST', path }, delayMs: 1500 });
    await rotate();
    await until(
      () => tokenSection().getByRole('button', { name: 'Revoke' }).hasAttribute('disabled'),
      'busy buttons',
    );
    await until(() => shownToken() !== token && /^blk_/.test(shownToken()), 'the delayed rotation');
  });

  it('reads malformed answer fields as null', async () => {
    await openAsOwner();
    await testbed.addFault({
      match: { method: 'POST', path: '/api/integration/token' },
      respond: { status: 200, body: { token: 5, scope: 'admin', createdAt: 'x', tokenPrefix: 7 } },
    });
    const create = await tokenSection().findByRole('button', { name: 'Create token' });
    await until(() => !create.hasAttribute('disabled'), 'the state read');
    fireEvent.click(create);
    await waitForRequest('POST');
    // Nothing counts as a token: no scope, no time, no text.
    await act(async () => {});
    expect(screen.queryByTestId('integration-token')).toBeNull();
    expect(tokenSection().getByRole('button', { name: 'Create token' })).not.toBeDisabled();
  });
});

async function waitForRequest(method: string): Promise<void> {
  await untilAsync(
    async () =>
      apiCalls(await testbed.requests(), '/api/integration/token').some((r) => r.method === method),
    `a ${method} of the token`,
  );
}

describe('crew without manage_members', () => {
  it('sees the format and host only, no token, and the cloud refuses them the token', async () => {
    const owner = await testbed.createUser();
    const mate = await signInNewUser();
    await openPanel({
      allowedUsers: [owner.uid, mate.uid],
      owner: owner.uid,
      members: { [owner.uid]: { role: 'coowner' }, [mate.uid]: { role: 'admin' } },
      sh_notify_endpoints: JSON.stringify([slackHook]),
    });
    await until(() => getItem('lt_my_role') === 'admin', 'the admin role');
    await webhookSection().findByText('https://hooks.example.test/…');
    webhookSection().getByText('Slack');
    expect(screen.queryByText(HOOK)).toBeNull();
    expect(webhookSection().queryByRole('button', { name: 'Remove' })).toBeNull();
    tokenSection().getByText('Only the owner and co-owners can see this vehicle’s token.');
    expect(tokenSection().queryByRole('button')).toBeNull();

    // The panel asked nothing.
    expect(apiCalls(await testbed.requests(), '/api/integration/token')).toEqual([]);
    for (const method of ['GET', 'POST', 'DELETE']) {
      const r = await testbed.cloud(
        method === 'POST' ? '/api/integration/token' : `/api/integration/token?vid=${VID}`,
        { method, token: mate.idToken, body: method === 'POST' ? { vid: VID } : undefined },
      );
      expect(r.status, method).toBe(403);
    }
  });

  it('sees the change refusal when there is no webhook', async () => {
    const owner = await testbed.createUser();
    const mate = await signInNewUser();
    await openPanel({
      allowedUsers: [owner.uid, mate.uid],
      owner: owner.uid,
      members: { [owner.uid]: { role: 'coowner' }, [mate.uid]: { role: 'control' } },
    });
    await webhookSection().findByText(
      'Only the owner and co-owners can change this vehicle’s integration.',
    );
    expect(webhookSection().queryByRole('textbox')).toBeNull();
  });
});
