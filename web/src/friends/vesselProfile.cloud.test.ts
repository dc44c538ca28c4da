// The profile calls against the cloud stand-in with a real account's token: what the cloud
// keeps, what it lists, and how its refusals and a dropped connection read.
import { Blob as NodeBlob } from 'node:buffer';
import { describe, expect, it } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import type { PhotoCodec } from './photo';
import {
  fetchNearbyVessels,
  fetchPairingCode,
  loadVesselProfile,
  saveVesselProfile,
  setDiscovery,
  uploadVesselPhoto,
} from './vesselProfile';

setupProfile();
setupCloudStandIn();

const VID = 'v_devboat01';
const OTHER = 'v_otherbt01';

// A small JPEG-looking picture, as the canvas would encode it; a Blob of the realm this suite's
// fetch belongs to (the page's Blob is another one here, which that fetch would not read).
const jpegCodec: PhotoCodec = {
  decode: async () => ({ width: 4000, height: 3000 }),
  draw: () => ({}),
  encode: async () =>
    new NodeBlob([new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3])]) as unknown as Blob,
};

async function ownVessel(): Promise<testbed.TestUser> {
  const user = await signIn();
  await testbed.seedDoc(`vehicles/${VID}`, { owner: user.uid, allowedUsers: [user.uid] });
  return user;
}

describe('the vessel profile calls', () => {
  it('keep the profile, the visibility, the photo and the code', async () => {
    await ownVessel();
    expect(
      await saveVesselProfile(VID, {
        publicName: 'Sea Otter',
        homePort: 'Poole',
        messagingName: 'Skip',
      }),
    ).toEqual({ ok: true });
    expect(await setDiscovery(VID, true, { visibility: 'radius', radiusMiles: 5 })).toEqual({
      ok: true,
    });
    expect(await uploadVesselPhoto(VID, new Blob(['png']), { codec: jpegCodec })).toEqual({
      ok: true,
    });
    expect(await loadVesselProfile(VID)).toMatchObject({
      publicName: 'Sea Otter',
      homePort: 'Poole',
      messagingName: 'Skip',
      visibility: 'radius',
      radiusMiles: 5,
      hasPhoto: true,
    });

    const first = await fetchPairingCode(VID, false);
    expect(first).toMatchObject({ ok: true, code: expect.stringMatching(/^[A-Z2-9]{8}$/) });
    expect((await fetchPairingCode(VID, false)).code).toBe(first.code);
    expect((await fetchPairingCode(VID, true)).code).not.toBe(first.code);
  });

  it('list a public vessel around the point asked', async () => {
    await ownVessel();
    await testbed.setVessel({
      vid: OTHER,
      publicName: 'Harbour Light',
      visibility: 'public',
      lat: 50.01,
      lon: -1,
    });
    expect(await fetchNearbyVessels(50, -1, 1)).toEqual([
      { id: OTHER, name: 'Harbour Light', lat: 50.01, lon: -1, visibility: 'public' },
    ]);
    expect(await fetchNearbyVessels(52, -1, 1)).toEqual([]);
  });

  it('read the cloud’s refusals and failures', async () => {
    await ownVessel();
    await signIn(); // someone else, from here on
    expect(await saveVesselProfile(VID, { publicName: 'Mine Now' })).toEqual({
      ok: false,
      error: 'forbidden',
    });
    expect(await loadVesselProfile(VID)).toMatchObject({ publicName: '' });

    await testbed.addFault({
      match: { path: '/api/vessel/photo' },
      respond: { status: 500, body: {} },
    });
    expect(await uploadVesselPhoto(VID, new Blob(['x']), { codec: jpegCodec })).toEqual({
      ok: false,
      error: 'Upload failed (500)',
    });
    await testbed.addFault({ match: { path: '/api/friends/pairing-code' }, close: true });
    const dropped = await fetchPairingCode(VID, false);
    expect(dropped.ok).toBe(false);
    // The platform's own words for a dropped connection, never a status that did not come.
    expect(dropped.error).toMatch(/\S/);
    expect(dropped.error).not.toMatch(/Request failed/);

    setIdTokenSource(null);
    const before = (await testbed.requests()).length;
    expect(await setDiscovery(VID, false)).toEqual({ ok: false, error: 'Sign in first.' });
    expect(await fetchNearbyVessels(50, -1, 1)).toEqual([]);
    expect((await testbed.requests()).length).toBe(before);
  });
});
