// The anchor card on the Location page, over the seeded profile: what it offers by source and
// position, arming through the normalising writer, the armed rows and badges, and a router-
// positioned vehicle arming and logging to its router.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readDeviceLog } from '../alarms/eventLog';
import { clearWatchAlarms } from '../alarms/watchAlarms';
import { getItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications } from '../test/fakeNotifications';
import {
  NO_SOURCE_TEXT,
  NOT_LIVE_TEXT,
  RING_EMPTY_TEXT,
  WARN_UNREADABLE_TEXT,
} from './AnchorAlarmCard';
import { ANCHOR_WATCH_KEY, armAnchorWatch } from './anchorWatch';
import { LocationPage } from './LocationPage';
import {
  DISABLED_SOURCE,
  fixAt,
  NMEA_SOURCE,
  P0,
  ROUTER,
  seedDevices,
} from './testing/watchFixtures';
import { useAnchorMonitor } from './useAnchorMonitor';

const { shell } = setupProfile();
installFakeAudio();

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const STALE = "⚠️ No recent fix — the alarm can't see the vessel move. Check the GPS source.";

const card = () => within(screen.getByRole('region', { name: 'Anchor alarm' }));
const stored = () => JSON.parse(getItem(ANCHOR_WATCH_KEY) || 'null') as unknown;
const rowText = (label: string) =>
  document.querySelector(`[data-row="${label}"]`)?.textContent ?? null;

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
  });
  vi.setSystemTime(T0);
  clearWatchAlarms();
  answerNotifications(shell, 'granted');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('off', () => {
  it.each([
    ['no source', [], null, NO_SOURCE_TEXT],
    ['only a disabled source', [DISABLED_SOURCE], 'nmea', NO_SOURCE_TEXT],
    ['a manual pin', [NMEA_SOURCE], 'manual', NOT_LIVE_TEXT],
    ['no position', [NMEA_SOURCE], null, NOT_LIVE_TEXT],
  ] as const)('with %s says so and offers no arming', (_, devices, src, text) => {
    seedDevices(...devices);
    if (src) fixAt(0, 5, src);
    render(<LocationPage />);
    expect(card().getByText(text)).toBeInTheDocument();
    expect(card().getByText('Off')).toBeInTheDocument();
    expect(card().queryByRole('button')).toBeNull();
  });

  it('with a live position offers 30, "off" and "30 m (98 ft)", and arms at the position', () => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, 5);
    render(<LocationPage />);
    // Text fields, so letters stay to be answered rather than vanish as a number field's do.
    expect(card().getByLabelText('Alarm ring (m)')).toHaveValue('30');
    expect(card().getByLabelText('Warning ring (m)')).toHaveAttribute('placeholder', 'off');
    expect(card().getByTestId('anchor-radius')).toHaveTextContent('30 m (98 ft)');
    for (const text of [
      "Drop the anchor point at the current position and set the swing radius — scope out, plus slack. You'll get an alarm on this device if the vessel drifts outside it.",
      'The warning ring (optional, inside the alarm ring) gives a heads-up beep before the alarm sounds. Both rings show on the map above while armed.',
    ]) {
      expect(card().getByText(text)).toBeInTheDocument();
    }

    fireEvent.change(card().getByLabelText('Alarm ring (m)'), { target: { value: '5' } });
    expect(card().getByTestId('anchor-radius')).toHaveTextContent('10 m (33 ft)');
    fireEvent.change(card().getByLabelText('Alarm ring (m)'), { target: { value: '30' } });
    act(() => card().getByRole('button', { name: '⚓ Arm anchor alarm' }).click());
    expect(stored()).toEqual({ ...P0, radiusM: 30, armedTs: T0, src: 'nmea' });
    expect(card().getByText('Holding')).toBeInTheDocument();
  });

  it.each([
    ['an empty alarm ring', 'Alarm ring (m)', '', RING_EMPTY_TEXT],
    ['letters in the warning ring', 'Warning ring (m)', 'e', WARN_UNREADABLE_TEXT],
  ])('%s is answered beside it and does not arm', (_n, label, value, text) => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, 5);
    render(<LocationPage />);
    const field = card().getByLabelText(label);
    fireEvent.change(field, { target: { value } });
    expect(field).toHaveAttribute('aria-invalid', 'true');
    expect(field).toHaveAccessibleDescription(text);
    const arm = card().getByRole('button', { name: '⚓ Arm anchor alarm' });
    expect(arm).toBeDisabled();
    act(() => arm.click());
    expect(stored()).toBeNull();
    fireEvent.change(field, { target: { value: '20' } });
    expect(field).not.toHaveAttribute('aria-invalid');
    expect(arm).toBeEnabled();
  });

  it('stores a typed warning ring normalised', () => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, 5);
    render(<LocationPage />);
    fireEvent.change(card().getByLabelText('Warning ring (m)'), { target: { value: '28' } });
    act(() => card().getByRole('button', { name: '⚓ Arm anchor alarm' }).click());
    expect(stored()).toMatchObject({ radiusM: 30, warnRadiusM: 25 });
  });
});

describe('armed', () => {
  beforeEach(() => {
    seedDevices(NMEA_SOURCE);
    armAnchorWatch({ ...P0, radiusM: 50, warnRadiusM: 30, armedTs: T0 - 120_000, src: 'nmea' });
  });

  it.each([
    [20, 'Holding', '20 m (66 ft)'],
    [40, 'Warning', '40 m (131 ft)'],
    // Rounds to the ring itself, but the badge compares the unrounded distance.
    [50.4, 'Dragging', '50 m (164 ft)'],
  ])('%d m from the anchor reads %s', (m, badge, distance) => {
    fixAt(m, 5);
    render(<LocationPage />);
    expect(card().getByText(badge)).toBeInTheDocument();
    expect(rowText('Distance from anchor')).toBe(distance);
    expect(rowText('Alarm ring')).toBe('50 m (164 ft)');
    expect(rowText('Warning ring')).toBe('30 m (98 ft)');
    expect(rowText('Watching via')).toBe('NMEA · armed 2 min ago');
    expect(rowText('Last fix')).toBe('just now');
    expect(card().queryByText(STALE)).toBeNull();
  });

  it('without a position shows "—"; an old fix gets the warning, also by the 30 s refresh alone', () => {
    const { unmount } = render(<LocationPage />);
    expect(rowText('Distance from anchor')).toBe('—');
    expect(card().getByText('Holding')).toBeInTheDocument();
    unmount();

    fixAt(10, 5);
    render(<LocationPage />);
    expect(card().queryByText(STALE)).toBeNull();
    act(() => vi.advanceTimersByTime(330_000));
    expect(card().getByText(STALE)).toBeInTheDocument();
    expect(document.querySelector('[data-row="Last fix"]')).toHaveClass('warning');
    expect(rowText('Last fix')).toBe('6 min ago');
  });

  it('"Disarm" stores the empty text', () => {
    fixAt(10, 5);
    render(<LocationPage />);
    act(() => card().getByRole('button', { name: 'Disarm' }).click());
    expect(getItem(ANCHOR_WATCH_KEY)).toBe('');
    expect(card().getByText('Off')).toBeInTheDocument();
  });
});

it('a vehicle positioned by its GL.iNet router arms, and its drag is logged to the router', () => {
  seedDevices(ROUTER);
  fixAt(0, 5, 'glinet');
  function Monitor() {
    useAnchorMonitor();
    return null;
  }
  render(
    <>
      <Monitor />
      <LocationPage />
    </>,
  );
  act(() => card().getByRole('button', { name: '⚓ Arm anchor alarm' }).click());
  expect(stored()).toMatchObject({ src: 'glinet', radiusM: 30 });
  act(() => {
    vi.setSystemTime(T0 + 5000);
    fixAt(60, 5, 'glinet');
  });
  expect(card().getByText('Dragging')).toBeInTheDocument();
  const messages = (readDeviceLog(ROUTER.id) as { message: string }[]).map((e) => e.message);
  expect(messages[0]).toBe(
    'ANCHOR DRAGGING: Vessel is 60 m from the anchor point — outside the 30 m swing radius.',
  );
});
