// The camera wizard against the cloud stand-in, which hands out (or refuses) the vehicle's
// webhook secret: the record first, then the URL built with the secret, never without it.
import { fireEvent, render, screen } from '@testing-library/react';
import { CLOUD_BASE } from 'testbed/lib/endpoints';
import { describe, expect, it, vi } from 'vitest';
import { getItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser, until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, saveVehiclesMap, switchVehicle } from '../core/VehicleManager';
import { AddCameraWizard, URL_WARNING_TEXT } from './AddCameraWizard';
import { SECRET_FAILED_TEXT } from './CameraCard';
import { cameraWebhookUrl } from './cameraRecord';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_camwiz001';

async function memberOfVehicle(): Promise<void> {
  const user = await signInNewUser();
  await testbed.seedDoc(`vehicles/${VID}`, { owner: user.uid, allowedUsers: [user.uid] });
  saveVehiclesMap({ [VID]: { id: VID, config: {} } });
  switchVehicle(VID);
}

const cameras = () => getDevices().filter((d) => d.type === 'camera');
const code = () => document.querySelector('code');
const secretCalls = async () => apiCalls(await testbed.requests(), '/api/webhooksecret');

function createCamera(name: string) {
  const onClose = vi.fn();
  render(<AddCameraWizard onClose={onClose} />);
  expect(screen.getByLabelText('Name')).toHaveAttribute('placeholder', 'e.g. Cockpit');
  fireEvent.change(screen.getByLabelText('Name'), { target: { value: name } });
  fireEvent.click(screen.getByRole('button', { name: 'Create camera' }));
  return onClose;
}

describe('Add a Camera', () => {
  it('a blank name makes a camera named "Camera"; step 2 shows its URL with the fetched secret', async () => {
    await memberOfVehicle();
    const onClose = createCamera('   ');
    const [camera] = cameras();
    expect(cameras()).toHaveLength(1);
    expect(camera).toMatchObject({ type: 'camera', role: 'Camera', name: 'Camera', enabled: true });
    expect(camera?.id).toMatch(/^tqm_cam_[a-z0-9]{9}$/);

    await until(() => code() !== null, 'the URL');
    const secret = getItem('sh_webhook_secret') ?? '';
    expect(secret).not.toBe('');
    expect(code()?.textContent).toBe(cameraWebhookUrl(CLOUD_BASE, VID, camera?.id ?? '', secret));
    expect(screen.getByText(URL_WARNING_TEXT)).toBeVisible();
    expect(screen.getByRole('button', { name: '📋 Copy URL' })).toBeVisible();
    expect((await secretCalls()).map((r) => r.status)).toEqual([200]);
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('a refused secret shows the failure and "Try again"; the camera exists all the same', async () => {
    await memberOfVehicle();
    await testbed.addFault({ match: { path: '/api/webhooksecret' }, respond: { status: 500 } });
    const onClose = createCamera(' Cockpit ');
    expect(await screen.findByText(SECRET_FAILED_TEXT)).toBeVisible();
    expect(code()).toBeNull();
    expect(document.body.textContent).not.toContain('/api/camera');
    expect(cameras().map((c) => c.name)).toEqual(['Cockpit']);

    await testbed.clearFaults();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    await until(() => code() !== null, 'the URL on the second try');
    expect(code()?.textContent).toContain(`device=${cameras()[0]?.id}`);
    expect((await secretCalls()).map((r) => r.status)).toEqual([500, 200]);
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('Escape and "Cancel" close without a record', async () => {
    const onClose = vi.fn();
    render(<AddCameraWizard onClose={onClose} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(onClose).toHaveBeenCalledTimes(2);
    expect(cameras()).toEqual([]);
  });
});
