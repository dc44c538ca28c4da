// The Friends map on the fake map engine: the centre it needs, the friends and listed vessels it
// draws, the listing it asks for as the view changes (only the latest answer counts), the box a
// marker opens, and the legend.
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setIdTokenSource } from '../core/cloudAuth';
import { setupProfile } from '../core/testing/profileFixture';
import { setupFakeMapEngine } from '../map/testing/fakeMapEngine';
import { writeVehicleLocation } from '../position';
import * as friends from './friends';
import { FriendsMap, NO_POSITION_TEXT } from './FriendsMap';
import * as shares from './locationShares';

vi.mock('./friends', async (original) => ({
  ...(await original<typeof import('./friends')>()),
  listFriendOfVehicles: vi.fn(),
}));
vi.mock('./locationShares', async (original) => ({
  ...(await original<typeof import('./locationShares')>()),
  readLivePosition: vi.fn(),
}));

setupProfile();
const engine = setupFakeMapEngine();
const f = vi.mocked(friends);
const s = vi.mocked(shares);

const AT = { lat: 50, lon: -1 };
interface Asked {
  lat: number;
  lon: number;
  miles: number;
  answer: (boats: unknown[]) => void;
}
let asked: Asked[];

beforeEach(() => {
  asked = [];
  setIdTokenSource(() => 'tok');
  f.listFriendOfVehicles.mockResolvedValue([
    { vehicleId: 'v_devboat01', vehicleName: 'Dev Boat' },
    { vehicleId: 'v_noname001', vehicleName: '' },
    { vehicleId: 'v_hidden001', vehicleName: 'Not Sharing' },
  ]);
  s.readLivePosition.mockImplementation(async (vid: string) => {
    if (vid === 'v_devboat01') return { lat: 50.01, lon: -1, ts: 1 };
    if (vid === 'v_noname001') return { lat: 50.02, lon: -1, ts: 1 };
    return null;
  });
  vi.stubGlobal('fetch', (url: string) => {
    const u = new URL(url);
    if (u.pathname !== '/api/location/discovery/nearby')
      return Promise.resolve(new Response('', { status: 404 }));
    return new Promise<Response>((resolve) => {
      asked.push({
        lat: Number(u.searchParams.get('lat')),
        lon: Number(u.searchParams.get('lon')),
        miles: Number(u.searchParams.get('miles')),
        answer: (boats) => resolve(new Response(JSON.stringify({ boats }), { status: 200 })),
      });
    });
  });
  vi.stubGlobal('innerWidth', 1000);
  vi.stubGlobal('innerHeight', 800);
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const boat = (id: string, lat: number, visibility = 'public', name = id) => ({
  id,
  name,
  lat,
  lon: -1,
  visibility,
});

/** The pins drawn: label, colour, glyph. */
function pins(): [string, string, string][] {
  return [...document.querySelectorAll<HTMLElement>('.map-pin')].map((el) => [
    el.getAttribute('aria-label') ?? '',
    el.style.borderColor,
    el.textContent ?? '',
  ]);
}

const rgb = (hex: string) => {
  const n = parseInt(hex.slice(1), 16);
  return `rgb(${n >> 16}, ${(n >> 8) & 255}, ${n & 255})`;
};

async function show() {
  const onBack = vi.fn();
  render(<FriendsMap onBack={onBack} />);
  return onBack;
}

describe('FriendsMap', () => {
  it('without a position shows only the way back and why, until a fix arrives', async () => {
    const onBack = await show();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['←']);
    screen.getByRole('heading', { name: 'Friends' });
    screen.getByText(NO_POSITION_TEXT);
    expect(engine.maps).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Back to friends' }));
    expect(onBack).toHaveBeenCalled();

    act(() => writeVehicleLocation({ ...AT, ts: 1, src: 'device' }));
    await waitFor(() => expect(asked).toHaveLength(1));
    expect(engine.map().options).toMatchObject({ center: [AT.lon, AT.lat] });
    expect(screen.queryByText(NO_POSITION_TEXT)).toBeNull();
  });

  it('draws friends and listed vessels, a vessel at a friend’s place once', async () => {
    writeVehicleLocation({ ...AT, ts: 1, src: 'device' });
    await show();
    await waitFor(() => expect(asked).toHaveLength(1));
    // Latitude 50, zoom 12, a 1000 × 800 window: about 9.8 miles, so 10 are asked.
    expect(asked[0]).toMatchObject({ ...AT, miles: 10 });
    await act(async () =>
      asked[0]?.answer([
        boat('v_near0001', 50.05, 'radius', 'Close By'),
        boat('v_pub00001', 50.06, 'public', ''),
        boat('v_atfriend', 50.0104),
        boat('v_byfriend', 50.0106),
      ]),
    );
    await waitFor(() => expect(pins()).toHaveLength(5));
    expect(pins()).toEqual([
      ['Dev Boat', rgb('#0b7a4c'), '★'],
      ['A friend', rgb('#0b7a4c'), '★'],
      ['Close By', rgb('#f59e0b'), ''],
      ['Vessel', rgb('#59716c'), ''],
      ['v_byfriend', rgb('#59716c'), ''],
    ]);
  });

  it('keeps the latest query’s vessels when an earlier answer comes last', async () => {
    writeVehicleLocation({ ...AT, ts: 1, src: 'device' });
    await show();
    await waitFor(() => expect(asked).toHaveLength(1));
    const map = engine.map();
    map.zoom = 8;
    map.emit('moveend');
    await waitFor(() => expect(asked).toHaveLength(2));
    expect(asked[1]?.miles).toBeGreaterThan(asked[0]?.miles ?? 0);
    await act(async () => asked[1]?.answer([boat('v_wideview', 50.3)]));
    await act(async () => asked[0]?.answer([boat('v_oldview1', 50.05)]));
    await waitFor(() => expect(pins().map((p) => p[0])).toContain('v_wideview'));
    expect(pins().map((p) => p[0])).not.toContain('v_oldview1');

    // The centre moving asks again, from the new centre.
    act(() => writeVehicleLocation({ lat: 51, lon: -2, ts: 2, src: 'device' }));
    await waitFor(() => expect(asked).toHaveLength(3));
    expect(asked[2]).toMatchObject({ lat: 51, lon: -2 });
  });

  it('opens a box for a marker, and shows the legend', async () => {
    writeVehicleLocation({ ...AT, ts: 1, src: 'device' });
    await show();
    await waitFor(() => expect(pins()).toHaveLength(2));
    const pin = document.querySelector<HTMLElement>('.map-pin[aria-label="Dev Boat"]');
    fireEvent.click(pin as HTMLElement);
    const box = screen.getByRole('dialog', { name: 'Dev Boat' });
    expect(box.style.borderColor).toBe(rgb('#0b7a4c'));
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    const legend = document.querySelector('.friends-map-legend');
    expect(legend?.textContent).toBe('FriendsNearbyPublic');
    screen.getByRole('button', { name: 'Back to friends' });
  });
});
