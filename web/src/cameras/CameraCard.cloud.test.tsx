// The camera cards against the Firestore emulator (the camera's sensor-state document) and the
// cloud stand-in (the webhook secret, and the camera's own call, played by the test).
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { CLOUD_BASE } from 'testbed/lib/endpoints';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import {
  ownerMerge,
  settle,
  setupFirebaseSession,
  signInNewUser,
  until,
} from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { saveVehiclesMap, switchVehicle, type DeviceRecord } from '../core/VehicleManager';
import { CameraCard, SECRET_FAILED_TEXT } from './CameraCard';
import { cameraWebhookUrl } from './cameraRecord';
import { CamerasPage } from './CamerasPage';

// The real listen, noting when each path first had the server's answer: a document written
// before the emulator has taken the listen on may never be sent to it.
const answered = vi.hoisted(() => new Set<string>());
vi.mock('../core/docs', async (importOriginal) => {
  const real = await importOriginal<typeof import('../core/docs')>();
  const subscribeDocument: typeof real.subscribeDocument = (path, onNext, onError) =>
    real.subscribeDocument(
      path,
      (data, info) => {
        if (!info.fromCache) answered.add(path.join('/'));
        onNext(data, info);
      },
      onError,
    );
  return { ...real, subscribeDocument };
});

const untilListening = (path: string) => until(() => answered.has(path), `the listen on ${path}`);

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_camcard01';
const OTHER = 'v_camcard02';
const MIN = 60_000;
const camera = (id: string, name = id): DeviceRecord => ({
  id,
  type: 'camera',
  role: 'Camera',
  name,
  enabled: true,
});
const docOf = (vid: string, id: string) => `vehicles/${vid}/sensorState/${id}`;

const cardOf = (id: string) => screen.getByTestId(`camera-card-${id}`);
const badgeOf = (id: string) => within(cardOf(id)).getByTestId('camera-badge').textContent;

async function memberOfVehicles(): Promise<void> {
  const user = await signInNewUser();
  for (const vid of [VID, OTHER])
    await testbed.seedDoc(`vehicles/${vid}`, { owner: user.uid, allowedUsers: [user.uid] });
  saveVehiclesMap({ [VID]: { id: VID, config: {} }, [OTHER]: { id: OTHER, config: {} } });
  switchVehicle(VID);
}

const secretCalls = async () => apiCalls(await testbed.requests(), '/api/webhooksecret');

beforeEach(() => answered.clear());

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the badge', () => {
  it('follows each camera’s document: motion under ten minutes, else the last event’s age', async () => {
    await memberOfVehicles();
    const now = Date.now();
    const docs: [string, Record<string, unknown> | null, string][] = [
      ['tqm_cam_motion009', { event: 'camera.motion', at: now - 9 * MIN }, 'Motion'],
      [
        'tqm_cam_motion011',
        { event: 'camera.motion', at: now - 11 * MIN },
        'last event 11 min ago',
      ],
      ['tqm_cam_anycase01', { event: 'Camera.Motion', at: now - MIN }, 'Motion'],
      ['tqm_cam_online001', { event: 'camera.online', at: now }, 'last event just now'],
      ['tqm_cam_nodoc0001', null, 'no events yet'],
      ['tqm_cam_noevent01', { at: now - MIN, note: 'no event' }, 'no events yet'],
      ['tqm_cam_numevent1', { event: 7, at: now - MIN }, 'no events yet'],
    ];
    for (const [id, doc] of docs) if (doc) await testbed.seedDoc(docOf(VID, id), doc);
    setItem('lt_devices', JSON.stringify(docs.map(([id]) => camera(id))));
    render(<CamerasPage />);
    for (const [id] of docs) await untilListening(docOf(VID, id));
    await until(
      () => docs.every(([id, , badge]) => badgeOf(id) === badge),
      'every card’s badge',
      15_000,
    ).catch(() => undefined);
    expect(docs.map(([id]) => [id, badgeOf(id)])).toEqual(docs.map(([id, , b]) => [id, b]));
  });

  it('ages the badge: "Motion" turns into "last event 10 min ago" without a new document', async () => {
    await memberOfVehicles();
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'], shouldAdvanceTime: true });
    const id = 'tqm_cam_ageing001';
    const at = Date.now() - 5 * MIN;
    await testbed.seedDoc(docOf(VID, id), { event: 'camera.motion', at });
    render(<CameraCard camera={camera(id)} />);
    await until(() => badgeOf(id) === 'Motion', 'the motion badge');
    // Up to 15 s before the ten minutes are up: a refresh has run, and the badge still holds.
    act(() => vi.advanceTimersByTime(at + 10 * MIN - 15_000 - Date.now()));
    expect(badgeOf(id)).toBe('Motion');
    // A refresh past the ten minutes (and short of 10.5, which would read 11).
    act(() => vi.advanceTimersByTime(40_000));
    expect(badgeOf(id)).toBe('last event 10 min ago');
  });

  it('follows the active vehicle: a switch leaves the old document for the new one’s', async () => {
    await memberOfVehicles();
    const id = 'tqm_cam_switch001';
    await testbed.seedDoc(docOf(VID, id), { event: 'camera.motion', at: Date.now() });
    render(<CameraCard camera={camera(id)} />);
    await until(() => badgeOf(id) === 'Motion', 'the first vehicle’s motion');
    act(() => switchVehicle(OTHER));
    expect(badgeOf(id)).toBe('no events yet');
    await untilListening(docOf(OTHER, id));
    await ownerMerge(docOf(OTHER, id), { event: 'camera.online', at: Date.now() });
    await until(() => badgeOf(id) === 'last event just now', 'the second vehicle’s event');
    // The first vehicle's document is no longer followed.
    await testbed.seedDoc(docOf(VID, id), { event: 'camera.motion', at: Date.now() + 1 });
    await settle(1000);
    expect(badgeOf(id)).toBe('last event just now');
  });
});

describe('the webhook URL', () => {
  let clipboard: string[];
  let logged: string[];

  beforeEach(() => {
    clipboard = [];
    Object.defineProperty(navigator, 'clipboard', {
      value: {
        writeText: (text: string) => {
          clipboard.push(text);
          return Promise.resolve();
        },
      },
      configurable: true,
    });
    logged = [];
    for (const level of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      const real = console[level].bind(console);
      vi.spyOn(console, level).mockImplementation((...parts: unknown[]) => {
        logged.push(parts.map(String).join(' '));
        real(...parts);
      });
    }
  });

  const id = 'tqm_cam_url000001';
  const code = () => cardOf(id).querySelector('code');
  const showButton = () => within(cardOf(id)).getByRole('button', { name: /webhook URL/ });

  it('stays out of the page until asked for; "📋 Copy" puts exactly it on the clipboard', async () => {
    await memberOfVehicles();
    render(<CameraCard camera={camera(id)} />);
    expect(showButton().textContent).toBe('Show webhook URL');
    expect(await secretCalls()).toEqual([]);

    fireEvent.click(showButton());
    await until(() => code() !== null, 'the URL');
    const secret = getItem('sh_webhook_secret') ?? '';
    expect(secret).not.toBe('');
    const url = cameraWebhookUrl(CLOUD_BASE, VID, id, secret);
    expect(code()?.textContent).toBe(url);
    expect(showButton().textContent).toBe('Hide webhook URL');
    expect((await secretCalls()).map((r) => [r.query.vid, r.status])).toEqual([[VID, 200]]);

    const copy = within(cardOf(id)).getByRole('button', { name: '📋 Copy' });
    fireEvent.click(copy);
    await until(() => copy.textContent === '✅ Copied', '"✅ Copied"');
    expect(clipboard).toEqual([url]);
    await until(() => copy.textContent === '📋 Copy', 'the button back after 2 s', 10_000);

    // Hidden again, nothing of it remains: not in the text, not in any attribute.
    fireEvent.click(showButton());
    expect(code()).toBeNull();
    expect(document.body.innerHTML).not.toContain(encodeURIComponent(secret));
    expect(document.body.innerHTML).not.toContain(secret);
    // Shown again, the stored secret serves without another fetch.
    fireEvent.click(showButton());
    expect(code()?.textContent).toBe(url);
    expect(await secretCalls()).toHaveLength(1);
    expect(
      logged.filter((l) => l.includes(secret) || l.includes(encodeURIComponent(secret))),
    ).toEqual([]);
  });

  it('a refused clipboard changes nothing', async () => {
    await memberOfVehicles();
    setItem('sh_webhook_secret', 'stored-secret-1');
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: () => Promise.reject(new Error('NotAllowedError')) },
      configurable: true,
    });
    render(<CameraCard camera={camera(id)} />);
    fireEvent.click(showButton());
    const copy = within(cardOf(id)).getByRole('button', { name: '📋 Copy' });
    fireEvent.click(copy);
    await settle(300);
    expect(copy.textContent).toBe('📋 Copy');
    expect(code()?.textContent).toContain('k=stored-secret-1');
  });

  it('a secret the cloud refuses shows the failure and no URL; the next showing tries again', async () => {
    await memberOfVehicles();
    await testbed.addFault({ match: { path: '/api/webhooksecret' }, respond: { status: 500 } });
    render(<CameraCard camera={camera(id)} />);
    fireEvent.click(showButton());
    expect(await within(cardOf(id)).findByText(SECRET_FAILED_TEXT)).toBeVisible();
    expect(code()).toBeNull();
    expect(within(cardOf(id)).queryByRole('button', { name: /Copy/ })).toBeNull();
    expect(cardOf(id).textContent).not.toContain('/api/camera');
    expect((await secretCalls()).map((r) => r.status)).toEqual([500]);

    fireEvent.click(showButton());
    fireEvent.click(showButton());
    await until(() => code() !== null, 'the URL on the second try');
    expect(code()?.textContent).toMatch(/&k=[\w-]{20,}$/);
    expect((await secretCalls()).map((r) => r.status)).toEqual([500, 200]);
  });
});

describe('the camera’s call at the stand-in', () => {
  it('the right secret makes the open card show "Motion"; a wrong one is refused and changes nothing', async () => {
    await memberOfVehicles();
    const id = 'tqm_cam_call00001';
    render(<CameraCard camera={camera(id)} />);
    fireEvent.click(within(cardOf(id)).getByRole('button', { name: 'Show webhook URL' }));
    await until(() => cardOf(id).querySelector('code') !== null, 'the URL');
    const url = cardOf(id).querySelector('code')?.textContent ?? '';
    const post = (to: string) =>
      fetch(to, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ alarm: { type: 'MD', channel: 0 } }),
      });

    await untilListening(docOf(VID, id));
    const wrong = await post(url.replace(/k=[^&]*$/, 'k=not-the-secret'));
    expect(wrong.status).toBe(403);
    await settle(1000);
    expect(badgeOf(id)).toBe('no events yet');

    const right = await post(url);
    expect(right.status).toBe(200);
    expect(await right.json()).toEqual({ ok: true });
    await until(() => badgeOf(id) === 'Motion', 'the motion badge');

    const calls = apiCalls(await testbed.requests(), '/api/camera');
    expect(calls.map((r) => [r.status, r.query.k])).toEqual([
      [403, '<redacted>'],
      [200, '<redacted>'],
    ]);
  });
});
