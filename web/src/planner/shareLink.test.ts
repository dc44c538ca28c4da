// Route share links: the exact payload, its limits and how names are cut.
import { describe, expect, it } from 'vitest';
import type { RouteWaypoint, TripRoute } from './route';
import { routeShareLink } from './shareLink';

const wp = (lat: number, lon: number, name = ''): RouteWaypoint => ({
  id: `w${lat}`,
  name,
  lat,
  lon,
  via: 'placed',
});

const route = (waypoints: RouteWaypoint[], name = ''): TripRoute => ({
  id: 'r1',
  name,
  waypoints,
  plannedSpeedKts: 6,
  departAt: null,
  updatedAt: 0,
});

/** The JSON a link carries. */
function payloadOf(link: string | null): unknown {
  if (link === null) throw new Error('no link');
  const [, payload] = link.split('/#r=1.');
  const b64 = (payload ?? '').replace(/-/g, '+').replace(/_/g, '/');
  const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  return JSON.parse(new TextDecoder().decode(bytes));
}

const many = (n: number) => Array.from({ length: n }, (_, i) => wp(40 + i / 1000, -83));

describe('routeShareLink', () => {
  it('gives the exact link of "Bay run"', () => {
    expect(routeShareLink(route([wp(44.123456, -83.5, 'Dock'), wp(44.2, -83.4)], 'Bay run'))).toBe(
      'https://plan.berthlark.invalid/#r=1.eyJ3IjpbWzQ0LjEyMzQ2LC04My41LCJEb2NrIl0sWzQ0LjIsLTgzLjRdXSwibiI6IkJheSBydW4ifQ',
    );
  });

  it.each([
    [0, false],
    [1, true],
    [200, true],
    [201, false],
  ])('a route of %i waypoints has a link: %s', (n, has) => {
    expect(routeShareLink(route(many(n))) !== null).toBe(has);
  });

  it('cuts names to 60 characters, never inside a surrogate pair, and leaves empty ones out', () => {
    const long = 'x'.repeat(80);
    const emoji = `${'y'.repeat(59)}⛵🌊`;
    const link = routeShareLink(route([wp(1, 2, long), wp(3, 4, emoji), wp(5, 6)], long));
    expect(link).not.toBeNull();
    expect(payloadOf(link)).toEqual({
      w: [
        [1, 2, 'x'.repeat(60)],
        [3, 4, `${'y'.repeat(59)}⛵`],
        [5, 6],
      ],
      n: 'x'.repeat(60),
    });
    const split = `${'z'.repeat(59)}🌊🌊`;
    expect(payloadOf(routeShareLink(route([wp(1, 2, split)])))).toEqual({
      w: [[1, 2, `${'z'.repeat(59)}🌊`]],
    });
    // No padding and only URL-safe characters.
    expect(link).toMatch(/#r=1\.[A-Za-z0-9_-]+$/);
  });
});
