import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { PlaceSearchField, type PlaceSearchFieldProps } from './PlaceSearchField';
import type { PlaceResult, PlaceSearch } from './placeSearch';

const shell = setupFakeShell();

function place(label: string, over: Partial<PlaceResult> = {}): PlaceResult {
  return {
    id: `N${label.length}#${label}`,
    label,
    address: `${label} Road, Harbourtown`,
    lat: 44.01234,
    lon: -83.45678,
    kind: 'house',
    osmKey: 'leisure',
    osmValue: 'marina',
    countryCode: 'us',
    ...over,
  };
}

type Pending = { query: string; resolve: (p: PlaceResult[]) => void; reject: (e: Error) => void };

/** A search whose answers the test gives, one call at a time. */
function scriptedSearch() {
  const calls: Pending[] = [];
  const search = vi.fn<PlaceSearch>(
    (query) => new Promise((resolve, reject) => calls.push({ query, resolve, reject })),
  );
  return { search, calls };
}

function nth(calls: Pending[], i: number): Pending {
  const call = calls[i];
  if (!call) throw new Error(`no search ${i + 1}`);
  return call;
}

function field(over: Partial<PlaceSearchFieldProps> = {}) {
  const props: PlaceSearchFieldProps = { onSelect: vi.fn(), ...over };
  render(<PlaceSearchField {...props} />);
  return props;
}

const input = () => screen.getByRole('combobox', { name: 'Find a place' });
const type = (value: string) => fireEvent.change(input(), { target: { value } });
const key = (k: string) => fireEvent.keyDown(input(), { key: k });
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const answer = async (p: Pending, places: PlaceResult[]) => {
  await act(async () => p.resolve(places));
};
const activeLabel = () => {
  const id = input().getAttribute('aria-activedescendant');
  return id ? document.getElementById(id)?.querySelector('.place-label')?.textContent : null;
};

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe('PlaceSearchField', () => {
  it('waits for a 350 ms pause, searches once, and clears under 3 characters', async () => {
    const { search, calls } = scriptedSearch();
    field({ search, vesselPosition: { lat: 44.01, lon: -83.45 } });
    expect(input()).toHaveAttribute('placeholder', 'Address or place name');
    type('mar');
    await wait(100);
    type('mari');
    await wait(100);
    type('marina ');
    await wait(349);
    expect(search).not.toHaveBeenCalled();
    await wait(1);
    expect(search).toHaveBeenCalledTimes(1);
    expect(search).toHaveBeenCalledWith('marina', { bias: { lat: 44.01, lon: -83.45 } });
    expect(screen.getByText('Searching…')).toBeInTheDocument();

    await answer(nth(calls, 0), [place('Marina Bay')]);
    expect(screen.getByRole('listbox', { name: 'Place suggestions' })).toBeVisible();
    type('ma');
    expect(screen.queryByRole('option')).toBeNull();
    expect(screen.queryByText('Searching…')).toBeNull();
    await wait(1000);
    expect(search).toHaveBeenCalledTimes(1);
  });

  it('offers results with wrapping arrows, Enter choosing, Escape closing until the text changes', async () => {
    const { search, calls } = scriptedSearch();
    const { onSelect } = field({ search });
    type('harbour');
    await wait(350);
    await answer(nth(calls, 0), [place('Alpha'), place('Bravo'), place('', { address: '' })]);

    const list = screen.getByRole('listbox', { name: 'Place suggestions' });
    expect(input()).toHaveAttribute('aria-controls', list.id);
    const options = screen.getAllByRole('option');
    expect(options.map((o) => o.textContent)).toEqual([
      'AlphaAlpha Road, Harbourtown',
      'BravoBravo Road, Harbourtown',
      '44.01234, -83.45678',
    ]);
    expect(screen.getByText('Place search by Photon · © OpenStreetMap contributors')).toBeVisible();
    expect(activeLabel()).toBe('Alpha');
    key('ArrowUp');
    expect(activeLabel()).toBe('44.01234, -83.45678');
    key('ArrowDown');
    key('ArrowDown');
    expect(activeLabel()).toBe('Bravo');

    key('Escape');
    expect(screen.queryByRole('option')).toBeNull();
    key('Enter');
    expect(onSelect).not.toHaveBeenCalled();
    type('harbours');
    await wait(350);
    await answer(nth(calls, 1), [place('Alpha'), place('Bravo')]);
    key('ArrowDown');
    key('Enter');
    expect(onSelect).toHaveBeenCalledTimes(1);
    const waypoint = vi.mocked(onSelect).mock.calls[0]?.[0];
    expect(waypoint).toEqual({
      id: expect.stringMatching(/^[a-z0-9]{8}$/),
      name: 'Bravo',
      lat: 44.01234,
      lon: -83.45678,
    });
    expect(input()).toHaveValue('');
    expect(screen.queryByRole('option')).toBeNull();
  });

  it('shows only the latest search, and the empty state with the coverage text', async () => {
    const { search, calls } = scriptedSearch();
    field({ search, bare: true });
    type('old query');
    await wait(350);
    type('xyz');
    await wait(350);
    await answer(nth(calls, 1), []);
    await answer(nth(calls, 0), [place('Stale')]);
    expect(screen.queryByText('Stale')).toBeNull();
    expect(screen.getByText('No places matched “xyz”.')).toBeInTheDocument();
    expect(
      screen.getByText(
        'OpenStreetMap coverage. A marina, dock or business is findable only if somebody has mapped it.',
      ),
    ).toBeInTheDocument();
  });

  it('says when there is no position, except when bare', () => {
    const note = 'No position for this vehicle yet, so results aren’t narrowed to your area.';
    const { unmount } = render(<PlaceSearchField onSelect={() => {}} />);
    expect(screen.getByText(note)).toBeInTheDocument();
    unmount();
    render(<PlaceSearchField onSelect={() => {}} bare />);
    expect(screen.queryByText(note)).toBeNull();
    render(
      <PlaceSearchField onSelect={() => {}} vesselPosition={{ lat: 1, lon: 2 }} label="Via" />,
    );
    expect(screen.queryByText(note)).toBeNull();
  });

  it('shows a failed search of its own client as a failure, through the shell', async () => {
    shell.http.route(/^https:\/\/127\.0\.0\.1:8446\/api\?q=marina&limit=6$/, {
      status: 503,
      body: 'busy',
    });
    field();
    type('marina');
    await wait(350);
    // The real client loads the shell's fetch module on first use: wait for it, not a timer.
    const alert = await vi.waitFor(() => screen.getByRole('alert'), { timeout: 5000 });
    expect(alert).toHaveTextContent(
      'Couldn’t reach the place lookup.' +
        'This isn’t a result — nothing was searched. Check your connection and try again. (Photon HTTP 503)',
    );
    expect(shell.http.requests).toHaveLength(1);
  });
});
