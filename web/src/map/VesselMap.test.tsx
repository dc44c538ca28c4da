import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mapServices } from '../bridge/deployment';
import { DEFAULT_WORKER_URL } from '../bridge/workerBase';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { StyleSpecification } from './mapEngine';
import { setupFakeMapEngine } from './testing/fakeMapEngine';
import { OFFLINE_TEXT, UNAVAILABLE_TEXT, VesselMap, type VesselMapProps } from './VesselMap';

setupProfile();
const engine = setupFakeMapEngine();

/** What the page's fetch answers, by URL; anything else is a 404. */
let answers: Record<string, unknown> = {};
const fetched: { url: string; init?: RequestInit }[] = [];

beforeEach(() => {
  answers = {};
  fetched.length = 0;
  vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
    fetched.push({ url, init });
    const body = answers[url];
    return Promise.resolve(
      body === undefined
        ? new Response('', { status: 404 })
        : new Response(JSON.stringify(body), { status: 200 }),
    );
  });
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const META_URL = `${DEFAULT_WORKER_URL}/tiles/chart/meta.json`;
const BASE: VesselMapProps = { lat: 44.05, lon: -83.4, zoom: 12, onZoom: () => {} };

/** Renders the map and lets the two document fetches settle. */
async function show(props: Partial<VesselMapProps> = {}) {
  const r = render(<VesselMap {...BASE} {...props} />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return {
    ...r,
    map: engine.map(),
    again: (p: Partial<VesselMapProps>) => r.rerender(<VesselMap {...BASE} {...p} />),
  };
}

const layerVisible = (style: StyleSpecification, id: string) =>
  (style.layers.find((l) => l.id === id) as { layout?: { visibility?: string } } | undefined)
    ?.layout?.visibility === 'visible';

describe('VesselMap on the map engine', () => {
  it('starts one level lower with the zoom clamped, and disables the buttons at the ends', async () => {
    const { map, again } = await show({ zoom: 20 });
    expect(map.options).toMatchObject({
      zoom: 16,
      minZoom: 3,
      maxZoom: 16,
      center: [-83.4, 44.05],
    });
    expect(screen.getByRole('button', { name: 'Zoom in' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Zoom out' })).not.toBeDisabled();
    again({ zoom: 4 });
    expect(map.named('easeTo').at(-1)).toEqual([{ zoom: 3, duration: 250 }]);
    expect(screen.getByRole('button', { name: 'Zoom out' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Zoom in' })).not.toBeDisabled();
  });

  it('shows no zoom buttons without onZoom', async () => {
    await show({ onZoom: undefined });
    expect(screen.queryByRole('button', { name: 'Zoom in' })).toBeNull();
  });

  it('reports a finished move as the rounded application zoom, once', async () => {
    const onZoom = vi.fn();
    const { map } = await show({ onZoom });
    map.zoom = 12.4;
    map.emit('moveend');
    map.emit('moveend');
    expect(onZoom.mock.calls).toEqual([[13]]);
  });

  it('follows the vessel until a drag, and eases back from the centre button', async () => {
    const { map, again } = await show();
    again({ lat: 44.06, lon: -83.41 });
    expect(map.named('easeTo')).toEqual([[{ center: [-83.41, 44.06], duration: 400 }]]);
    expect(engine.markers[0]?.at).toEqual([-83.41, 44.06]);
    expect(screen.queryByRole('button', { name: 'Center on vessel' })).toBeNull();

    map.emit('drag');
    map.clear();
    again({ lat: 44.07, lon: -83.42 });
    expect(map.named('easeTo')).toEqual([]);
    expect(engine.markers[0]?.at).toEqual([-83.42, 44.07]);
    const centre = screen.getByRole('button', { name: 'Center on vessel' });
    expect(centre).toHaveTextContent('⌖');
    fireEvent.click(centre);
    expect(map.named('easeTo')).toEqual([[{ center: [-83.42, 44.07], duration: 400 }]]);
    expect(screen.queryByRole('button', { name: 'Center on vessel' })).toBeNull();
  });

  it('fits a new box, ignores the same numbers, and refits on resize until the user zooms', async () => {
    const { map, again } = await show();
    const box = { minLat: 44, minLon: -83.5, maxLat: 44.1, maxLon: -83.3 };
    const corners = [
      [-83.5, 44],
      [-83.3, 44.1],
    ];
    again({ fitTo: box });
    expect(map.named('fitBounds')).toEqual([
      [corners, { padding: 28, duration: 400, maxZoom: 16 }],
    ]);
    again({ fitTo: { ...box } });
    expect(map.named('fitBounds')).toHaveLength(1);
    map.emit('resize');
    expect(map.named('fitBounds').at(-1)).toEqual([
      corners,
      { padding: 28, duration: 0, maxZoom: 16 },
    ]);
    map.emit('userzoom');
    map.emit('resize');
    expect(map.named('fitBounds')).toHaveLength(2);
  });

  it('counts only the base map’s tile errors towards the offline notice', async () => {
    setItem('lt_map_base', 'topo');
    const { map } = await show();
    for (let i = 0; i < 6; i++) map.emit('error', { sourceId: 'base-topo' });
    map.emit('error', { sourceId: 'seamarks' });
    map.emit('error', {});
    expect(screen.queryByText(OFFLINE_TEXT)).toBeNull();
    map.emit('error', { sourceId: 'base-topo' });
    expect(screen.getByText(OFFLINE_TEXT)).toBeInTheDocument();
    map.emit('tileload', { sourceId: 'seamarks' });
    expect(screen.getByText(OFFLINE_TEXT)).toBeInTheDocument();
    map.emit('tileload', { sourceId: 'chart' });
    expect(screen.queryByText(OFFLINE_TEXT)).toBeNull();
    // The count starts again.
    for (let i = 0; i < 6; i++) map.emit('error', { sourceId: 'base-topo' });
    expect(screen.queryByText(OFFLINE_TEXT)).toBeNull();
  });

  it('keeps markers by id, removes dropped ones and shows names as text', async () => {
    const onClick = vi.fn();
    const a = {
      id: 'a',
      lat: 44,
      lon: -83,
      color: '#f00',
      label: '<b>x</b>',
      glyph: '<i>',
      onClick,
    };
    const b = { id: 'b', lat: 44.1, lon: -83.1, color: '#0f0' };
    const { again, container } = await show({ markers: [a, b], showVessel: false });
    expect(engine.markers).toHaveLength(2);
    const pin = engine.markers[0]?.element as HTMLElement;
    expect(pin.title).toBe('<b>x</b>');
    expect(pin.textContent).toBe('<i>');
    expect(pin.querySelector('b, i')).toBeNull();
    fireEvent.click(pin);
    expect(onClick).toHaveBeenCalledTimes(1);

    again({ markers: [{ ...a, lat: 44.2 }], showVessel: false });
    expect(engine.markers).toHaveLength(2);
    expect(engine.markers[0]?.at).toEqual([-83, 44.2]);
    expect(engine.markers[0]?.removed).toBe(false);
    expect(engine.markers[1]?.removed).toBe(true);
    expect(container.querySelectorAll('.map-pin')).toHaveLength(1);
  });

  it('replaces the style only when its signature changes, once more at idle while loading', async () => {
    const { map, again } = await show({ track: [] });
    map.clear();
    again({ track: [] });
    expect(map.named('setStyle')).toEqual([]);

    const track = [
      { lat: 44, lon: -83 },
      { lat: 44.01, lon: -83.01 },
    ];
    again({ track });
    const [style, options] = map.named('setStyle')[0] as [StyleSpecification, unknown];
    expect(options).toEqual({ diff: true });
    expect(JSON.stringify(style.sources.track)).toContain('-83.01');

    map.clear();
    map.styleLoaded = false;
    const longer = [...track, { lat: 44.02, lon: -83.02 }];
    again({ track: longer });
    expect(map.named('setStyle')).toHaveLength(1);
    map.emit('idle');
    map.emit('idle');
    const calls = map.named('setStyle');
    expect(calls).toHaveLength(2);
    expect(JSON.stringify((calls[1]?.[0] as StyleSpecification).sources.track)).toContain('-83.02');
  });

  it('fetches the shared documents once per page and switches to the own charts when covered', async () => {
    answers[META_URL] = { maxZoom: 14, numTiles: 7 };
    const first = await show();
    const [style] = first.map.named('setStyle').at(-1) as [StyleSpecification];
    expect((style.sources.chart as { tiles: string[] }).tiles[0]).toMatch(/\.mvt\?v=7$/);
    expect(style.sources['noaa-raster']).toBeUndefined();
    first.unmount();
    await show();
    expect(fetched.map((f) => f.url).sort()).toEqual([META_URL, mapServices.street_style].sort());
    expect(fetched.find((f) => f.url === META_URL)?.init).toMatchObject({ cache: 'reload' });
  });

  it('asks for the chart images only once the coverage is known to be missing', async () => {
    const r = render(<VesselMap {...BASE} />);
    const map = engine.map();
    expect(map.options.style.sources['noaa-raster']).toBeUndefined();
    expect(map.options.style.sources.chart).toBeUndefined();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    const [style] = map.named('setStyle').at(-1) as [StyleSpecification];
    expect(layerVisible(style, 'noaa-raster')).toBe(true);
    expect(style.sources.chart).toBeUndefined();
    r.unmount();
  });

  it('writes layer choices at once and redraws with them', async () => {
    setItem('lt_map_overlays', '["hydro","foo"]');
    const { map } = await show();
    const layers = screen.getByRole('button', { name: 'Map layers' });
    expect(layers).toHaveClass('on');
    fireEvent.click(layers);
    fireEvent.click(screen.getByLabelText('Seafloor relief (NOAA)'));
    expect(getItem('lt_map_overlays')).toBe('["bathy","hydro"]');
    const [style] = map.named('setStyle').at(-1) as [StyleSpecification];
    expect(layerVisible(style, 'ovl-bathy')).toBe(true);
    fireEvent.click(screen.getByLabelText('Topo'));
    expect(getItem('lt_map_base')).toBe('topo');
    fireEvent.click(screen.getByLabelText('NOAA charts'));
    expect(getItem('lt_map_noaa_charts')).toBe('0');
    expect(
      screen.getByText('USGS The National Map · OpenSeaMap · NOAA NCEI · USGS NHD'),
    ).toBeInTheDocument();
  });

  it('gives render-function children the projector after load and on every move', async () => {
    const seen: number[] = [];
    const { map } = await show({
      children: (p) => {
        seen.push(p.lon);
        return <span>at {Math.round(p.project(44.05, -83.4).x)}</span>;
      },
    });
    expect(seen).toEqual([]);
    map.emit('load');
    expect(screen.getByText('at 400')).toBeInTheDocument();
    map.center = { lat: 44.05, lng: -83.3 };
    map.emit('move');
    expect(seen.at(-1)).toBe(-83.3);
    expect(screen.getByText('at 300')).toBeInTheDocument();
  });

  it('removes the map, its markers and its listeners on unmount', async () => {
    const { map, unmount, container } = await show({
      markers: [{ id: 'a', lat: 44, lon: -83, color: '#f00' }],
    });
    expect(map.listenerCount()).toBeGreaterThan(0);
    expect(container.querySelector('.map-marker-dot')).not.toBeNull();
    unmount();
    expect(map.removed).toBe(true);
    expect(map.listenerCount()).toBe(0);
    expect(engine.markers.every((m) => m.removed)).toBe(true);
  });

  it('keeps its frame with a notice and no controls without WebGL2', async () => {
    engine.noWebGl = true;
    const r = render(<VesselMap {...BASE} />);
    expect(screen.getByText(UNAVAILABLE_TEXT)).toBeInTheDocument();
    expect(screen.queryAllByRole('button')).toEqual([]);
    expect(r.container.querySelector('.vessel-map')).toHaveStyle({ aspectRatio: '16 / 10' });
    r.unmount();
  });
});
