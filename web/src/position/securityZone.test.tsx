// The security zone (record, monitor, card) and the presence card, through the real alarm
// services, on a fake clock and the seeded profile.
import { act, render, renderHook, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { readDeviceLog } from '../alarms/eventLog';
import { PRESENCE_KEY } from '../alarms/presence';
import { clearWatchAlarms, listWatchAlarms, muteWatchAlarm } from '../alarms/watchAlarms';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { installFakeAudio } from '../test/fakeAudio';
import { answerNotifications, NOTIFY } from '../test/fakeNotifications';
import { PresencePage } from './PresencePage';
import {
  armSecurityZone,
  readSecurityZone,
  SECURITY_ZONE_KEY,
  ZONE_LAST_RADIUS_KEY,
} from './securityZone';
import { ZONE_NO_POSITION_TEXT, ZONE_NO_SOURCE_TEXT } from './SecurityZoneCard';
import { fixAt, NMEA_SOURCE, P0, seedDevices } from './testing/watchFixtures';
import { ZONE_FEED_LOST_TEXT, ZONE_FEED_LOST_TITLE, useZoneMonitor } from './useZoneMonitor';

const { shell } = setupProfile();
const audio = installFakeAudio();

const T0 = Date.UTC(2026, 5, 1, 12, 0, 0);
const breach = (d: number, r = 100) =>
  `Vehicle is ${d} m from its zone center — outside the ${r} m security zone.`;

const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await vi.advanceTimersByTimeAsync(0);
  });
const fix = (m: number, acc?: number) =>
  act(() => {
    vi.setSystemTime(Date.now() + 1000);
    fixAt(m, acc);
  });
const armZone = (radiusM = 100, src = 'manual') =>
  act(() => {
    armSecurityZone({ ...P0, radiusM, armedTs: Date.now(), src });
  });
const log = () =>
  (readDeviceLog(NMEA_SOURCE.id) as { type: string; message: string }[]).map(
    (e) => `${e.type} ${e.message}`,
  );
const zoneCard = () => within(screen.getByRole('region', { name: 'Theft security zone' }));
const presence = () => within(screen.getByRole('region', { name: 'Presence' }));
const storedZone = () => JSON.parse(getItem(SECURITY_ZONE_KEY) || 'null') as unknown;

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

describe('the zone record', () => {
  it.each([
    [10, 25],
    [5000, 2000],
    ['abc', 100],
    [333.4, 333],
  ])('radius %j stores as %d', (radiusM, want) => {
    armSecurityZone({ ...P0, radiusM: radiusM as number, armedTs: 1, src: 'nmea' });
    expect(storedZone()).toEqual({ ...P0, radiusM: want, armedTs: 1, src: 'nmea' });
  });

  it('reads missing fields with their defaults and a point off the globe as off', () => {
    setItem(SECURITY_ZONE_KEY, JSON.stringify(P0));
    expect(readSecurityZone()).toEqual({ ...P0, radiusM: 100, armedTs: 0, src: 'manual' });
    setItem(SECURITY_ZONE_KEY, JSON.stringify({ lat: 10, lon: 181 }));
    expect(readSecurityZone()).toBeNull();
  });
});

describe('the zone monitor', () => {
  beforeEach(() => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, undefined, 'manual');
  });
  const mount = () => renderHook(() => useZoneMonitor());

  it('armed from a manual pin, breaches on the first live fix beyond it by more than its accuracy', async () => {
    mount();
    await armZone();
    await fix(200, 10);
    await flush();
    expect(listWatchAlarms()).toMatchObject([{ kind: 'zone', message: breach(200) }]);
    expect(shell.callsOf(NOTIFY)).toEqual([{ title: 'SECURITY ZONE BREACH', body: breach(200) }]);
    expect(audio.played().map((c) => c.oscillatorType)).toEqual(['square', 'sine']);
    expect(log()[0]).toBe(`danger SECURITY ZONE BREACH: ${breach(200)}`);

    await fix(20, 10);
    expect(listWatchAlarms()).toEqual([]);
  });

  it('two fixes just outside breach on the second; muted, only the silenced line', async () => {
    mount();
    await armZone();
    muteWatchAlarm('zone', Date.now());
    await fix(105, 10);
    expect(listWatchAlarms()).toEqual([]);
    await fix(105, 10);
    await flush();
    expect(listWatchAlarms()).toMatchObject([{ kind: 'zone', message: breach(105) }]);
    expect(log()[0]).toBe(`danger SECURITY ZONE BREACH (silenced): ${breach(105)}`);
    expect(shell.callsOf(NOTIFY)).toEqual([]);
    expect(audio.played()).toEqual([]);
  });

  it('alerts "Security zone: GPS feed lost" once when no fix came for over 5 minutes', async () => {
    mount();
    await armZone();
    await act(() => vi.advanceTimersByTimeAsync(720_000));
    await flush();
    expect(shell.callsOf(NOTIFY)).toEqual([
      { title: ZONE_FEED_LOST_TITLE, body: ZONE_FEED_LOST_TEXT },
    ]);
  });
});

describe('the zone card', () => {
  it.each([
    ['no source', false, null, ZONE_NO_SOURCE_TEXT],
    ['a source but no position', true, null, ZONE_NO_POSITION_TEXT],
  ] as const)('with %s says so', (_, source, src, text) => {
    if (source) seedDevices(NMEA_SOURCE);
    if (src) fixAt(0, 5, src);
    render(<PresencePage />);
    expect(zoneCard().getByText(text)).toBeInTheDocument();
    expect(zoneCard().getByText('Off')).toBeInTheDocument();
  });

  it('arms on a manual pin with the typed radius; badge Armed, then Breach past the radius', () => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, undefined, 'manual');
    render(<PresencePage />);
    expect(zoneCard().getByLabelText('Radius (m)')).toHaveValue(100);
    expect(zoneCard().getByTestId('zone-radius')).toHaveTextContent('100 m (328 ft)');
    expect(
      zoneCard().getByText(
        "Center the zone on the current position — slip, mooring, lot or driveway. If the vehicle leaves it, you'll get a security alarm on this device.",
      ),
    ).toBeInTheDocument();
    act(() => zoneCard().getByRole('button', { name: '🛡️ Arm security zone' }).click());
    expect(storedZone()).toEqual({ ...P0, radiusM: 100, armedTs: T0, src: 'manual' });
    expect(zoneCard().getByText('Armed')).toBeInTheDocument();
    expect(zoneCard().getByText('Manual · armed just now')).toBeInTheDocument();
    act(() => fixAt(100.4, 5));
    expect(zoneCard().getByText('Breach')).toBeInTheDocument();
    expect(
      zoneCard().getByText(
        "Watching on this device while the app is open. The away (cloud) watch isn't available yet.",
      ),
    ).toBeInTheDocument();
    act(() => zoneCard().getByRole('button', { name: 'Disarm' }).click());
    expect(getItem(SECURITY_ZONE_KEY)).toBe('');
  });
});

describe('the presence card', () => {
  const click = (name: string) => act(() => presence().getByRole('button', { name }).click());

  it('leaving arms the zone at the position with the last radius; aboard keeps the radius and disarms', () => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, 5);
    render(<PresencePage />);
    expect(presence().getByText('Aboard')).toBeInTheDocument();
    expect(
      presence().getByText(
        'Someone aboard: valve activity is a quiet log entry, and stepping off is one tap.',
      ),
    ).toBeInTheDocument();
    expect(presence().getByText('Position source: NMEA')).toBeInTheDocument();

    click('👋 Leaving — arm zone here');
    expect(getItem(PRESENCE_KEY)).toBe('unattended');
    expect(storedZone()).toMatchObject({ ...P0, radiusM: 100, src: 'nmea' });
    expect(presence().getByRole('status')).toHaveTextContent(
      'Security zone armed at the current position (100 m).',
    );
    expect(presence().getByText('Unattended')).toBeInTheDocument();
    expect(
      presence().getByText(
        'Nobody aboard: valve activity raises an audible alert, and the security zone watches for the vehicle moving.',
      ),
    ).toBeInTheDocument();

    // Another member widens the zone to 300 m.
    act(() => {
      armSecurityZone({ ...P0, radiusM: 300, armedTs: Date.now(), src: 'nmea' });
    });
    click("🚤 I'm aboard — disarm zone");
    expect(getItem(PRESENCE_KEY)).toBe('aboard');
    expect(getItem(ZONE_LAST_RADIUS_KEY)).toBe('300');
    expect(getItem(SECURITY_ZONE_KEY)).toBe('');
    expect(presence().getByRole('status')).toHaveTextContent(
      'Security zone disarmed — welcome back aboard.',
    );

    click('👋 Leaving — arm zone here');
    expect(storedZone()).toMatchObject({ radiusM: 300 });
    expect(presence().getByRole('status')).toHaveTextContent(
      'Security zone armed at the current position (300 m).',
    );
  });

  it('a zone already armed while aboard (by sync) is left as it is', () => {
    seedDevices(NMEA_SOURCE);
    fixAt(0, 5);
    armSecurityZone({ ...P0, radiusM: 250, armedTs: 1, src: 'nmea' });
    render(<PresencePage />);
    click('👋 Leaving');
    expect(presence().getByRole('status')).toHaveTextContent(
      'Mode set. The zone was already armed; left as-is.',
    );
    expect(storedZone()).toMatchObject({ radiusM: 250, armedTs: 1 });
  });

  it('without a position sets the mode and arms nothing; aboard without a zone welcomes back', () => {
    seedDevices(NMEA_SOURCE);
    render(<PresencePage />);
    expect(
      presence().getByText(
        '(No position/GPS source yet — Leaving will set the mode without arming the zone.)',
      ),
    ).toBeInTheDocument();
    expect(presence().queryByText(/Position source:/)).toBeNull();
    click('👋 Leaving');
    expect(getItem(PRESENCE_KEY)).toBe('unattended');
    expect(presence().getByRole('status')).toHaveTextContent(
      'Mode set. Zone NOT armed — needs a position and a GPS source.',
    );
    expect(readSecurityZone()).toBeNull();
    click("🚤 I'm aboard");
    expect(presence().getByRole('status')).toHaveTextContent('Welcome back aboard.');
  });
});
