import { renderHook } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setItem } from '../core/profileStorage';
import { ID_ALPHABET } from '../core/secureRandom';
import { setupProfile } from '../core/testing/profileFixture';
import { cameraWebhookUrl, newCameraRecord, useCameraWebhookUrl } from './cameraRecord';

setupProfile();

describe('cameraWebhookUrl', () => {
  const ENCODED =
    'http://127.0.0.1:8787/api/camera?vid=v%201%26x&device=tqm_cam_abc123xyz&event=camera.motion&k=s%2F3%2B%3D';

  it.each(['http://127.0.0.1:8787', 'http://127.0.0.1:8787/'])(
    'base %s: the query in order, every value encoded',
    (base) => {
      expect(cameraWebhookUrl(base, 'v 1&x', 'tqm_cam_abc123xyz', 's/3+=')).toBe(ENCODED);
    },
  );

  it('the query reads back as given', () => {
    const url = new URL(cameraWebhookUrl('https://api.example/', 'v_a+b', 'tqm_cam_1', 'k=&?#%'));
    expect([...url.searchParams]).toEqual([
      ['vid', 'v_a+b'],
      ['device', 'tqm_cam_1'],
      ['event', 'camera.motion'],
      ['k', 'k=&?#%'],
    ]);
    expect(url.pathname).toBe('/api/camera');
  });
});

describe('newCameraRecord', () => {
  it('a tqm_cam_ id of nine random characters, the role and the name', () => {
    const a = newCameraRecord('  Cockpit ');
    const b = newCameraRecord('');
    expect(a).toEqual({
      id: expect.stringMatching(new RegExp(`^tqm_cam_[${ID_ALPHABET}]{9}$`)),
      type: 'camera',
      role: 'Camera',
      name: 'Cockpit',
      enabled: true,
    });
    expect(b.name).toBe('Camera');
    expect(b.id).not.toBe(a.id);
  });
});

describe('useCameraWebhookUrl without the cloud', () => {
  it('the stored secret gives the URL at once, for the active vehicle only', () => {
    setItem('lt_active_vehicle_id', 'v_active01');
    setItem('sh_webhook_secret', 'stored+secret');
    const { result, rerender } = renderHook(({ vid }) => useCameraWebhookUrl(vid, 'tqm_cam_x'), {
      initialProps: { vid: 'v_active01' },
    });
    expect(result.current).toEqual({
      state: 'ready',
      url: expect.stringMatching(
        /\/api\/camera\?vid=v_active01&device=tqm_cam_x&.*k=stored%2Bsecret$/,
      ),
    });
    // Another vehicle's URL would carry a secret its cloud refuses.
    rerender({ vid: 'v_other001' });
    expect(result.current).toEqual({ state: 'failed' });
  });
});
