// The allowance read and the destination editor against the stand-ins: the cloud API's quota
// route, the consent request, and a manager's list reaching the vehicle document under the rules.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { getItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import {
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { getActiveVehicleId } from '../core/VehicleManager';
import { fetchAlertQuota } from './alertQuota';
import { NotificationDestinations } from './NotificationDestinations';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_quota0001';
const OTHER = 'v_quota0002';

const ZEROS = { monthUsed: 0, monthCap: 0, dayUsed: 0, dayCap: 0, resetsAt: 0 };

async function quotaStatuses(): Promise<number[]> {
  return apiCalls(await testbed.requests(), '/api/vehicle/quota').map((r) => r.status);
}

describe('fetchAlertQuota against the stand-in', () => {
  it('reads a member’s allowance as the cloud records it', async () => {
    const me = await signIn();
    await testbed.seedDoc(`vehicles/${VID}`, { allowedUsers: [me.uid], owner: me.uid });
    expect(await fetchAlertQuota(VID)).toEqual({ enabled: false, ...ZEROS });

    await testbed.setQuota(VID, {
      enabled: true,
      monthUsed: 'x',
      monthCap: 100,
      dayUsed: 4,
      dayCap: 20,
      resetsAt: 1_800_000_000_000,
    });
    expect(await fetchAlertQuota(VID)).toEqual({
      enabled: true,
      monthUsed: 0,
      monthCap: 100,
      dayUsed: 4,
      dayCap: 20,
      resetsAt: 1_800_000_000_000,
    });

    await testbed.setQuota(VID, { ok: false, enabled: true, monthCap: 100 });
    expect(await fetchAlertQuota(VID)).toBeNull();

    await testbed.addFault({ match: { path: '/api/vehicle/quota' }, respond: { status: 500 } });
    expect(await fetchAlertQuota(VID)).toBeNull();
  });

  it('gives none to a non-member and for an unknown vehicle', async () => {
    const owner = await testbed.createUser();
    await signIn();
    await testbed.seedDoc(`vehicles/${OTHER}`, { allowedUsers: [owner.uid], owner: owner.uid });
    await testbed.setQuota(OTHER, { enabled: true, monthCap: 100 });
    expect(await fetchAlertQuota(OTHER)).toBeNull();
    expect(await fetchAlertQuota('v_nosuch001')).toBeNull();
    expect(await quotaStatuses()).toEqual([403, 404]);
  });

  it('the route wants a vehicle id and a signed-in caller', async () => {
    const me = await testbed.createUser();
    expect((await testbed.cloud('/api/vehicle/quota', { token: me.idToken })).status).toBe(400);
    expect((await testbed.cloud(`/api/vehicle/quota?vid=${VID}`)).status).toBe(401);
  });
});

describe('"Additional notifications" of a signed-in owner', () => {
  it('shows the allowance; an added e-mail is asked to confirm and reaches the vehicle document', async () => {
    const me = await signInNewUser();
    await testbed.seedDoc(`vehicles/${VID}`, {
      lt_vessel_name: 'Sea Breeze',
      allowedUsers: [me.uid],
      owner: me.uid,
    });
    await testbed.setQuota(VID, { enabled: true, monthUsed: 7, monthCap: 50, resetsAt: 0 });
    render(<CloudConfigSync />);
    await until(
      () => getActiveVehicleId() === VID && getItem('lt_is_owner') === '1',
      `${VID} opened`,
    );
    render(<NotificationDestinations />);
    const panel = within(await screen.findByRole('region', { name: 'Additional notifications' }));
    expect(await panel.findByText('7 of 50 alerts sent this month')).toBeInTheDocument();
    expect(panel.getByText('One alert to 1 destination counts as 1.')).toBeInTheDocument();
    await until(() => (getItem('sh_notify_endpoints') ?? '').includes(`push:${me.uid}`), 'push');

    const form = within(panel.getByRole('group', { name: 'Add a destination' }));
    fireEvent.change(form.getByRole('textbox', { name: 'Address' }), {
      target: { value: 'mom@example.com' },
    });
    fireEvent.change(form.getByRole('textbox', { name: 'Name (optional)' }), {
      target: { value: 'Mom' },
    });
    fireEvent.click(form.getByRole('button', { name: 'Add' }));
    expect(
      await form.findByText(
        'Confirmation email sent to mom@example.com — they’ll receive alerts once they click Confirm.',
      ),
    ).toBeInTheDocument();
    expect(panel.getByRole('listitem', { name: 'Mom' })).toBeInTheDocument();

    const sent = (await testbed.outbox()).filter((m) => m.kind === 'notify-consent');
    expect(sent.map((m) => [m.to, m.vid])).toEqual([['mom@example.com', VID]]);
    await untilAsync(async () => {
      const doc = await testbed.readDoc(`vehicles/${VID}`);
      const ids = (JSON.parse(String(doc?.sh_notify_endpoints || '[]')) as { id: string }[]).map(
        (e) => e.id,
      );
      return ids.includes('email:mom@example.com') && ids.includes(`push:${me.uid}`);
    }, 'the list in the vehicle document');
  });
});
