// The GPS source wizard against the stand-ins: its test read of the Peplink stand-in over the
// native LAN command, and the record that cloud sync pushes, read back from the Firestore
// emulator, which carries no sign-in.
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { flushSecretWrites } from '../bridge/secretStore';
import { CloudConfigSync } from '../core/CloudConfigSync';
import { getItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  setupFirebaseSession,
  signInNewUser,
  until,
  untilAsync,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { getActiveVehicleId, getDevices } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { setupRestStandIn } from '../test/restStandIn';
import { AddGpsSourceWizard } from './AddGpsSourceWizard';
import { PEPLINK_REFUSED_TEXT } from './gpsReaders';

const { shell, keyring } = setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const PASSWORD = 'p@ss w0rd';
const router = setupRestStandIn('peplink', '127.0.0.6', { password: PASSWORD });

const type = (label: string, value: string) =>
  fireEvent.change(screen.getByLabelText(label), { target: { value } });

function peplinkForm() {
  render(<AddGpsSourceWizard onClose={() => undefined} localDeviceHttp />);
  fireEvent.click(
    screen.getByText('Peplink router GPS', { selector: 'strong' }).closest('button') as HTMLElement,
  );
  type('Router address', router.device().netHost);
  type('Port', '80');
}

describe('the test read of a Peplink router', () => {
  it('shows the fix with the accuracy the router reports', async () => {
    answerLanHttpNatively(shell);
    await router.control.setState({
      location: {
        shape: 'response.location',
        fix: { latitude: 22.28552, longitude: 114.15769, accuracy: 5 },
      },
    });
    peplinkForm();
    type('Router password', PASSWORD);
    fireEvent.click(screen.getByRole('button', { name: '🧪 Test' }));
    expect(
      (await screen.findByTestId('gps-test-result', {}, { timeout: 20_000 })).textContent,
    ).toBe('✓ Fix acquired: 22.2855° N, 114.1577° E (±5 m)');
    expect((await router.control.requests()).map((e) => `${e.httpMethod} ${e.path}`)).toEqual([
      'GET /api/info.location',
    ]);
  });

  it('a router answering `stat` `fail` shows its refusal', async () => {
    answerLanHttpNatively(shell);
    peplinkForm();
    type('Router password', 'not the password');
    fireEvent.click(screen.getByRole('button', { name: '🧪 Test' }));
    expect(
      (await screen.findByTestId('gps-test-result', {}, { timeout: 20_000 })).textContent,
    ).toBe(PEPLINK_REFUSED_TEXT);
  });
});

describe('the pushed record', () => {
  it('holds no password or user name; the sign-in stays in gps_cred_<id>', async () => {
    const user = await signInNewUser();
    const vid = 'v_gpswiz001';
    await testbed.seedDoc(`vehicles/${vid}`, {
      lt_vessel_name: 'Wizard',
      allowedUsers: [user.uid],
    });
    render(<CloudConfigSync />);
    await until(
      () => getActiveVehicleId() === vid && getItem('lt_my_role') !== null,
      `${vid} opened`,
    );

    peplinkForm();
    type('Router username', 'captain');
    type('Router password', PASSWORD);
    fireEvent.click(screen.getByRole('button', { name: 'Add Source' }));
    await screen.findByText('GPS Source Added!');
    const id = getDevices().find((d) => d.type === 'gps_source')?.id ?? '';
    expect(id).toMatch(/^tqm_gps_/);

    let doc: Record<string, unknown> | null = null;
    await untilAsync(
      async () =>
        String((doc = await testbed.readDoc(`vehicles/${vid}`))?.lt_devices ?? '').includes(id),
      'the source in the vehicle document',
      60_000,
    );
    const pushed = JSON.stringify(doc);
    expect(pushed).not.toContain(PASSWORD);
    expect(pushed).not.toContain('captain');
    expect(pushed).not.toMatch(/password|username/i);
    const [record] = (JSON.parse(String(doc?.['lt_devices'])) as { id: string }[]).filter(
      (d) => d.id === id,
    );
    expect(record).toMatchObject({
      gpsSource: 'peplink',
      gpsPort: 80,
      gpsHost: router.device().netHost,
    });
    await flushSecretWrites();
    expect(JSON.parse(keyring.get(`gps_cred_${id}`) ?? '{}')).toEqual({
      username: 'captain',
      password: PASSWORD,
    });
  });
});
