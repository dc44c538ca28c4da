// The profile calls over a stubbed fetch: the reply read field by field, the request each call
// sends, and the texts of each way a call can fail.
import { describe, expect, it } from 'vitest';
import type { CloudOptions } from '../core/cloudApi';
import type { PhotoCodec } from './photo';
import {
  DEFAULT_VESSEL_PROFILE,
  fetchNearbyVessels,
  fetchPairingCode,
  loadVesselProfile,
  saveVesselProfile,
  setDiscovery,
  uploadVesselPhoto,
  type ProfileResult,
} from './vesselProfile';

interface Sent {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status });

function stub(answer: () => Promise<Response> | Response, token: string | null = 'tok') {
  const sent: Sent[] = [];
  const options: CloudOptions = {
    base: 'https://cloud.test',
    getToken: () => token,
    fetchFn: async (url, init) => {
      sent.push({
        method: init?.method ?? 'GET',
        url,
        headers: init?.headers as Record<string, string>,
        body: typeof init?.body === 'string' ? JSON.parse(init.body) : init?.body,
      });
      return answer();
    },
  };
  return { sent, options };
}

// A codec whose encoding is `size` bytes of JPEG.
const codec = (size: number): PhotoCodec => ({
  decode: async () => ({ width: 4000, height: 3000 }),
  draw: () => ({}),
  encode: async () => new Blob([new Uint8Array(size)], { type: 'image/jpeg' }),
});

describe('loadVesselProfile', () => {
  it.each<[string, Record<string, unknown>, Partial<typeof DEFAULT_VESSEL_PROFILE>]>([
    [
      'a radius outside the list',
      { radiusMiles: 3, messagingRadiusMiles: 25 },
      { radiusMiles: 1, messagingRadiusMiles: 25 },
    ],
    ['an unknown visibility', { visibility: 'hidden' }, { visibility: 'private' }],
    [
      'a known one',
      { visibility: 'radius', radiusMiles: 10 },
      { visibility: 'radius', radiusMiles: 10 },
    ],
    [
      'switches that are not true',
      { hasPhoto: 'true', allowDm: 1, messagingAllOff: true },
      { hasPhoto: false, allowDm: false, messagingAllOff: true },
    ],
    ['an unknown sender rule', { allowMessagesFrom: 'all' }, { allowMessagesFrom: 'friends' }],
    [
      'texts',
      { publicName: 'Sea Otter', homePort: 7, messagingName: 'Skip' },
      { publicName: 'Sea Otter', homePort: '', messagingName: 'Skip' },
    ],
  ])('reads %s', async (_name, reply, expected) => {
    const { sent, options } = stub(() => json(200, reply));
    expect(await loadVesselProfile('v_1', options)).toEqual({
      ...DEFAULT_VESSEL_PROFILE,
      ...expected,
    });
    expect(sent[0]?.url).toBe('https://cloud.test/api/vessel/profile?vid=v_1');
  });

  it.each<[string, () => Promise<Response> | Response, string | null, string]>([
    ['no token', () => json(200, { publicName: 'x' }), null, 'v_1'],
    ['no vehicle', () => json(200, { publicName: 'x' }), 'tok', ''],
    ['a 500', () => json(500, { publicName: 'x' }), 'tok', 'v_1'],
    ['no answer', () => Promise.reject(new TypeError('refused')), 'tok', 'v_1'],
  ])('gives the defaults with %s', async (name, answer, token, vid) => {
    const { sent, options } = stub(answer, token);
    expect(await loadVesselProfile(vid, options)).toEqual(DEFAULT_VESSEL_PROFILE);
    if (name === 'no token' || name === 'no vehicle') expect(sent).toEqual([]);
  });
});

describe('the calls that change things', () => {
  const calls: [string, (o: CloudOptions) => Promise<ProfileResult>, string, Sent][] = [
    [
      'saveVesselProfile',
      (o) =>
        saveVesselProfile(
          'v_1',
          { publicName: 'Sea Otter', homePort: '', messagingName: 'Skip' },
          o,
        ),
      'Save failed (500)',
      {
        method: 'POST',
        url: 'https://cloud.test/api/vessel/profile',
        headers: { Authorization: 'Bearer tok', 'Content-Type': 'application/json' },
        body: { vid: 'v_1', publicName: 'Sea Otter', homePort: '', messagingName: 'Skip' },
      },
    ],
    [
      'setDiscovery',
      (o) => setDiscovery('v_1', true, { visibility: 'radius', radiusMiles: 5 }, o),
      'Request failed (500)',
      {
        method: 'POST',
        url: 'https://cloud.test/api/location/discovery/opt-in',
        headers: { Authorization: 'Bearer tok', 'Content-Type': 'application/json' },
        body: { vid: 'v_1', discoverable: true, visibility: 'radius', radiusMiles: 5 },
      },
    ],
    [
      'fetchPairingCode',
      (o) => fetchPairingCode('v_1', true, o),
      'Request failed (500)',
      {
        method: 'POST',
        url: 'https://cloud.test/api/friends/pairing-code',
        headers: { Authorization: 'Bearer tok', 'Content-Type': 'application/json' },
        body: { vid: 'v_1', rotate: true },
      },
    ],
    [
      'uploadVesselPhoto',
      (o) => uploadVesselPhoto('v_1', new Blob(['png']), { ...o, codec: codec(100) }),
      'Upload failed (500)',
      {
        method: 'POST',
        url: 'https://cloud.test/api/vessel/photo?vid=v_1',
        headers: { Authorization: 'Bearer tok', 'Content-Type': 'image/jpeg' },
        body: expect.any(Blob),
      },
    ],
  ];

  describe.each(calls)('%s', (_name, call, fallback, request) => {
    it.each<[string, () => Promise<Response> | Response, string | null, ProfileResult]>([
      ['a 2xx', () => json(200, { ok: true }), 'tok', { ok: true }],
      ['no token', () => json(200, {}), null, { ok: false, error: 'Sign in first.' }],
      ['a 500 without an error', () => json(500, {}), 'tok', { ok: false, error: fallback }],
      [
        'a refusal with its error',
        () => json(403, { error: 'X' }),
        'tok',
        { ok: false, error: 'X' },
      ],
      [
        'a failure with a message',
        () => Promise.reject(new TypeError('fetch failed')),
        'tok',
        { ok: false, error: 'fetch failed' },
      ],
      [
        'a failure without one',
        () => Promise.reject(new Error('')),
        'tok',
        { ok: false, error: 'Network error' },
      ],
    ])('answers %s', async (name, answer, token, expected) => {
      const { sent, options } = stub(answer, token);
      expect(await call(options)).toMatchObject(expected);
      if (name === 'no token') expect(sent).toEqual([]);
      else expect(sent).toEqual([request]);
    });
  });

  it('gives the code and when it ends', async () => {
    const { options } = stub(() => json(200, { code: 'K7QM2XPA', expiresAt: 5 }));
    expect(await fetchPairingCode('v_1', false, options)).toEqual({
      ok: true,
      code: 'K7QM2XPA',
      expiresAt: 5,
    });
  });

  it('sends no photo that is still too large, and says why the picture could not be made', async () => {
    const { sent, options } = stub(() => json(200, {}));
    expect(
      await uploadVesselPhoto('v_1', new Blob(['x']), { ...options, codec: codec(2_097_153) }),
    ).toEqual({
      ok: false,
      error: 'That image is still too large after resizing.',
    });
    const broken: PhotoCodec = { ...codec(1), draw: () => null };
    expect(await uploadVesselPhoto('v_1', new Blob(['x']), { ...options, codec: broken })).toEqual({
      ok: false,
      error: 'Could not process that image.',
    });
    const silent: PhotoCodec = { ...codec(1), decode: () => Promise.reject(new Error('')) };
    expect(await uploadVesselPhoto('v_1', new Blob(['x']), { ...options, codec: silent })).toEqual({
      ok: false,
      error: 'Could not upload that image.',
    });
    expect(sent).toEqual([]);
  });
});

describe('fetchNearbyVessels', () => {
  it('asks around the point and keeps the readable vessels', async () => {
    const boats = [
      { id: 'v_a', name: 'A', lat: 50, lon: -1, visibility: 'radius' },
      { id: 'v_b', lat: 50, lon: -1, visibility: 'public' },
      { id: '', name: 'no id', lat: 50, lon: -1 },
      { id: 'v_c', name: 'off the map', lat: 91, lon: -1 },
      'garbage',
    ];
    const { sent, options } = stub(() => json(200, { boats }));
    expect(await fetchNearbyVessels(50.5, -1.25, 25, options)).toEqual([
      { id: 'v_a', name: 'A', lat: 50, lon: -1, visibility: 'radius' },
      { id: 'v_b', name: '', lat: 50, lon: -1, visibility: 'public' },
    ]);
    expect(sent[0]?.url).toBe(
      'https://cloud.test/api/location/discovery/nearby?lat=50.5&lon=-1.25&miles=25',
    );
  });

  it.each<[string, () => Promise<Response> | Response, string | null]>([
    ['no token', () => json(200, { boats: [] }), null],
    ['a 500', () => json(500, { boats: [{ id: 'v_a', lat: 1, lon: 1 }] }), 'tok'],
    ['no answer', () => Promise.reject(new TypeError('x')), 'tok'],
    ['no list', () => json(200, { boats: 'none' }), 'tok'],
  ])('gives none with %s', async (_name, answer, token) => {
    const { options } = stub(answer, token);
    expect(await fetchNearbyVessels(1, 1, 1, options)).toEqual([]);
  });
});
