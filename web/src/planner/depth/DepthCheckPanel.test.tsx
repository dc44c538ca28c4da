import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { DEFAULT_PLANNER_SETTINGS, type PlannerSettings } from '../plannerSettings';
import type { TripRoute } from '../route';
import type { DepthCheckResult } from './checkRouteDepths';
import { DepthCheckPanel } from './DepthCheckPanel';
import { FOOTER, HAZARD_NOTES } from './depthTexts';

// The check itself runs for real; a test may make it throw, as a broken check would.
const failure = vi.hoisted(() => ({ error: null as Error | null }));
vi.mock('./checkRouteDepths', async (importOriginal) => {
  const real = await importOriginal<typeof import('./checkRouteDepths')>();
  return {
    ...real,
    checkRouteDepths: (...a: Parameters<typeof real.checkRouteDepths>) =>
      failure.error ? Promise.reject(failure.error) : real.checkRouteDepths(...a),
  };
});

const { shell } = setupProfile();

beforeEach(() => {
  failure.error = null;
  setItem('lt_unit', 'metric');
});
afterEach(() => vi.restoreAllMocks());

const wp = (id: string, lat: number) => ({
  id,
  name: '',
  lat,
  lon: -83.45,
  via: 'placed' as const,
});
const route = (...lats: number[]): TripRoute => ({
  id: 'r',
  name: '',
  waypoints: lats.map((lat, i) => wp(`w${i}`, lat)),
  plannedSpeedKts: null,
  departAt: null,
  updatedAt: 0,
});
const settings = (over: Partial<PlannerSettings> = {}): PlannerSettings => ({
  ...DEFAULT_PLANNER_SETTINGS,
  draftM: 1.8,
  keelClearanceM: 0.5,
  ...over,
});

/** The page's side: it keeps the result the card hands it. */
function Page(props: {
  route: TripRoute | null;
  settings: PlannerSettings;
  seen: (DepthCheckResult | null)[];
}) {
  const [result, setResult] = useState<DepthCheckResult | null>(null);
  return (
    <DepthCheckPanel
      route={props.route}
      settings={props.settings}
      result={result}
      onResult={(r) => {
        props.seen.push(r);
        setResult(r);
      }}
    />
  );
}

/** The services over the LAN road: 4 m everywhere, no dangers, no tiles, no survey zones. */
function answerServices(): void {
  const area = {
    attributes: { DRVAL1: 4 },
    geometry: {
      rings: [
        [
          [-84, 43],
          [-83, 43],
          [-83, 45],
          [-84, 45],
          [-84, 43],
        ],
      ],
    },
  };
  shell.answer('lan_http_request', (args) => {
    const url = String(args.url);
    const body = (v: unknown) => ({ status: 200, body: JSON.stringify(v), headers: {} });
    if (url.includes('/tiles/')) return { status: 404, body: 'none', headers: {} };
    if (url.includes('/227/query')) return body({ features: [area] });
    return body({ features: [] });
  });
}

const button = () => screen.getByRole('button');

describe('DepthCheckPanel', () => {
  it('shows the service note, the danger notes and the footer, exactly', () => {
    render(<Page route={route(44, 44.01)} settings={settings()} seen={[]} />);
    expect(screen.getByRole('heading').textContent).toBe('Charted depth along the route');
    const note = screen.getByText(/This check queries NOAA’s point-lookup chart service/);
    expect(note.querySelector('strong')?.textContent).toBe('US coastal waters only');
    expect(note.textContent).toBe(
      'This check queries NOAA’s point-lookup chart service, which covers US coastal waters only — it has no data for inland lakes, waters outside the US, or (a gap in NOAA’s service, not in the charts) the open Great Lakes beyond their harbours. On such a route the check can only report that nothing is known — a fact about that service, not about the water. The auto-router reads the Great Lakes charts directly and is not limited this way.',
    );
    const notes = screen.getAllByRole('listitem');
    expect(notes.map((n) => n.textContent)).toEqual([...HAZARD_NOTES.notes]);
    expect(notes.map((n) => n.querySelector('strong') !== null)).toEqual([false, false, true]);
    expect(screen.getByText(FOOTER).textContent).toBe(
      'Depth areas from NOAA Electronic Navigational Chart data (ENC Direct to GIS). Charted dangers (wrecks, underwater rocks and obstructions) from NOAA Electronic Navigational Chart data (ENC Direct to GIS). NOAA states this data is not intended for navigational purposes and is in a format not certified for navigation. It is not a chart and is not a substitute for one. United States charted waters only. No coverage inland or outside US waters. Depths are below chart datum and do not account for tide.',
    );
    expect(button()).toHaveProperty('disabled', false);
  });

  it.each([
    [
      'no draft',
      route(44, 44.01),
      settings({ draftM: null }),
      'Set your boat’s draft in Trip Settings first — the button is at the top of this page. Without a draft there is nothing to compare charted depths against.',
    ],
    ['one waypoint', route(44), settings(), 'Add at least two waypoints to have a route to check.'],
  ])('with %s says what is missing and cannot be pressed', (_, r, s, hint) => {
    render(<Page route={r} settings={s} seen={[]} />);
    expect(screen.getByText(hint)).toBeTruthy();
    expect(button()).toHaveProperty('disabled', true);
  });

  it('reads "Checking…" and is disabled while the services are asked', async () => {
    shell.answer('lan_http_request', () => new Promise(() => undefined));
    render(<Page route={route(44, 44.01)} settings={settings()} seen={[]} />);
    fireEvent.click(button());
    expect(await screen.findByRole('button', { name: 'Checking…' })).toHaveProperty(
      'disabled',
      true,
    );
  });

  it('checks the route, hands the result on and shows its lines', async () => {
    answerServices();
    const seen: (DepthCheckResult | null)[] = [];
    render(<Page route={route(44, 44.001)} settings={settings()} seen={seen} />);
    fireEvent.click(button());
    await screen.findByText('Every point checked was charted deeper than the 2.30 m you need.');
    expect(await screen.findByRole('button', { name: 'Check charted depths' })).toHaveProperty(
      'disabled',
      false,
    );
    expect(seen[0]).toBeNull();
    const result = seen.at(-1);
    expect(result?.samples.map((s) => s.verdict)).toEqual(['clear', 'clear', 'clear']);
    expect(
      screen.getByText(
        '3 of 3 points had chart data. Shallowest charted depth was 4.0 m below chart datum.',
      ),
    ).toBeTruthy();
    // The check went to the services through the shell's LAN command.
    const urls = shell.calls
      .filter((c) => c.cmd === 'lan_http_request')
      .map((c) => String((JSON.parse(c.args) as { url: unknown }).url));
    expect(urls.some((u) => u.endsWith('/MapServer/227/query'))).toBe(true);
    expect(urls.some((u) => u.endsWith('/MapServer/223/query'))).toBe(true);
  });

  it('clears the previous result and says why when the check fails', async () => {
    answerServices();
    render(<Page route={route(44, 44.001)} settings={settings()} seen={[]} />);
    fireEvent.click(button());
    await screen.findByText(/^Every point checked/);
    await screen.findByRole('button', { name: 'Check charted depths' });
    failure.error = new Error('the service is down');
    await act(async () => {
      fireEvent.click(button());
    });
    expect(
      await screen.findByText(
        'Couldn’t reach the depth source, so nothing was checked: the service is down',
      ),
    ).toBeTruthy();
    expect(screen.queryByText(/^Every point checked/)).toBeNull();
  });
});
