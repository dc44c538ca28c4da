// The hub panel over the real hub client and routedFetch, the hub answering on the fake shell's
// lan_http_request; a small host holds the device list as the settings page does.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { getDevices, saveDevices, type DeviceRecord } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import type { SetDevices } from '../devices';
import { hubErrorText, hubStatusSafe } from '../hub/hubClient';
import {
  HEARTBEAT_LOCKED_HINT,
  HEARTBEAT_SAVED_TEXT,
  HubDevicePanel,
  NAME_SAVED_TEXT,
  STATUS_UNREAD_TEXT,
  TOO_OLD_TEXT,
  UPDATE_STARTED_TEXT,
} from './HubDevicePanel';
import {
  EMPTY_OK,
  json,
  NO_CONTENT,
  scriptHubLan,
  type ScriptedHubLan,
} from './testing/scriptedHubLan';

const { shell } = setupProfile();

const HUB_RECORD = {
  id: 'hub_standin01',
  type: 'network_device',
  role: 'Hub',
  hubRole: true,
  name: 'Hub — this computer',
} as DeviceRecord;

const ANSWERING = '🟢 Answering · v2.4.1 on macos-arm64 · reports every 60s';

let hub: ScriptedHubLan;

const advance = (ms: number) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const flush = () => advance(0);

function Host() {
  const [devices, setState] = useState(getDevices);
  const setDevices: SetDevices = (change) => {
    const next = change(getDevices());
    saveDevices(next);
    setState(next);
  };
  const device = devices.find((d) => d.id === HUB_RECORD.id) as DeviceRecord;
  return (
    <>
      <h4>{String(device.name)}</h4>
      <HubDevicePanel device={device} setDevices={setDevices} />
    </>
  );
}

async function mount() {
  const view = render(<Host />);
  await flush();
  return view;
}

const statusReads = () => hub.count('GET /api/hub/status');
const nameField = () => screen.getByLabelText('Hub name (how it appears in Connectivity)');
const heartbeat = () => screen.getByLabelText('Heartbeat interval') as HTMLSelectElement;
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;
const storedName = () =>
  (JSON.parse(getItem('lt_devices') ?? '[]') as DeviceRecord[]).find((d) => d.id === HUB_RECORD.id)
    ?.name;

function typeName(value: string) {
  fireEvent.change(nameField(), { target: { value } });
}

async function click(name: string) {
  fireEvent.click(button(name));
  await flush();
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  hub = scriptHubLan(shell);
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([HUB_RECORD]));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the status line', () => {
  it('"Checking…" until the first answer, then the hub’s own fields', async () => {
    const release = hub.hold('GET /api/hub/status');
    render(<Host />);
    await flush();
    expect(screen.getByText('Checking…')).toBeVisible();
    release();
    await flush();
    expect(screen.getByText(ANSWERING)).toBeVisible();
  });

  it.each([
    [{ enabled: false }, `${ANSWERING} (reporting paused)`, null],
    [
      { updateAvailable: '2.5.0' },
      ANSWERING,
      '⬆ Update available: v2.5.0 — use “Update hub” below.',
    ],
    [{ updateAvailable: '' }, ANSWERING, null],
  ])('%j: the line and its update line', async (fields, line, updateLine) => {
    Object.assign(hub.status, fields);
    await mount();
    expect(screen.getByText(line)).toBeVisible();
    if (updateLine) expect(screen.getByText(updateLine)).toBeVisible();
    else expect(screen.queryByText(/Update available/)).toBeNull();
  });

  it('nothing answering: ⚪ with the client’s error; the heartbeat stays locked until an answer', async () => {
    hub.down = true;
    const failure = await hubStatusSafe();
    expect(failure.reachable).toBe(false);
    const error = failure.reachable ? '' : failure.error;
    await mount();
    expect(screen.getByText(`⚪ Not answering right now — ${error}`)).toBeVisible();
    expect(heartbeat().disabled).toBe(true);
    expect(screen.getByText(new RegExp(HEARTBEAT_LOCKED_HINT.trim()))).toBeVisible();
    await advance(15_000);
    expect(heartbeat().disabled).toBe(true);

    hub.down = false;
    await advance(15_000);
    expect(screen.getByText(ANSWERING)).toBeVisible();
    expect(heartbeat().disabled).toBe(false);
    expect(screen.queryByText(new RegExp(HEARTBEAT_LOCKED_HINT.trim()))).toBeNull();

    // An answer then a failure: ⚪ again and locked again.
    hub.down = true;
    await advance(15_000);
    expect(screen.getByText(/^⚪ Not answering right now — /)).toBeVisible();
    expect(heartbeat().disabled).toBe(true);
  });

  it('a heartbeat outside the choices shows as one more choice, selected', async () => {
    hub.status.heartbeatSecs = 45;
    await mount();
    expect(heartbeat().value).toBe('45');
    expect(heartbeat().selectedOptions[0]?.textContent).toBe('Every 45 seconds');
  });
});

describe('a hub that answers without its status', () => {
  it.each([
    ['204', NO_CONTENT],
    ['an empty 200', EMPTY_OK],
  ])(
    '%s: the panel stays, says unknown, and its settings still reach the hub',
    async (_, answer) => {
      hub.statusAnswer = answer;
      await mount();
      expect(screen.getByText(STATUS_UNREAD_TEXT)).toBeVisible();
      expect(screen.queryByText(/Update available/)).toBeNull();
      // Nothing claims an interval the hub never said; the choice stays open, as the hub answers.
      expect(heartbeat().disabled).toBe(false);
      expect(heartbeat().selectedOptions[0]?.textContent).toBe('Unknown');
      typeName('Saloon Mac');
      await click('Save');
      expect(storedName()).toBe('Saloon Mac');
      fireEvent.change(heartbeat(), { target: { value: '300' } });
      await flush();
      expect(hub.posted).toEqual([
        { path: '/api/hub/config', body: { name: 'Saloon Mac' } },
        { path: '/api/hub/config', body: { heartbeatSecs: 300 } },
      ]);
      expect(screen.getByText(STATUS_UNREAD_TEXT)).toBeVisible();
    },
  );

  it('a status without some fields names each one unknown', async () => {
    hub.status = { hubId: 'hub_standin01', heartbeatSecs: 'soon' };
    await mount();
    expect(
      screen.getByText(
        '🟢 Answering · version unknown on an unknown platform · reports at an unknown interval',
      ),
    ).toBeVisible();
  });
});

describe('the name', () => {
  it.each([
    ['', true],
    ['   ', true],
    ['Hub — this computer', true],
    ['  Hub — this computer ', true],
    ['Saloon Mac', false],
  ])('Save with %j disabled: %s', async (value, disabled) => {
    await mount();
    typeName(value);
    expect(button('Save').disabled).toBe(disabled);
  });

  it('Enter saves: the hub first, then the record, the list and settings_updated', async () => {
    const updates = vi.fn();
    const off = onWindowEvent('settings_updated', updates);
    await mount();
    const readsBefore = statusReads();
    typeName('  Saloon Mac ');
    fireEvent.keyDown(nameField(), { key: 'Enter' });
    await flush();
    off();
    expect(hub.posted).toEqual([{ path: '/api/hub/config', body: { name: 'Saloon Mac' } }]);
    expect(screen.getByText(NAME_SAVED_TEXT)).toBeVisible();
    expect(storedName()).toBe('Saloon Mac');
    expect(screen.getByRole('heading', { name: 'Saloon Mac' })).toBeVisible();
    expect(updates).toHaveBeenCalled();
    expect(statusReads()).toBe(readsBefore + 1);
    // The saved name is now the record's: saving it again is not offered.
    expect(button('Save').disabled).toBe(true);
  });

  it('while the hub does not answer only the record is renamed', async () => {
    hub.down = true;
    await mount();
    typeName('Saloon Mac');
    await click('Save');
    expect(hub.log).not.toContain('POST /api/hub/config');
    expect(screen.getByText(NAME_SAVED_TEXT)).toBeVisible();
    expect(storedName()).toBe('Saloon Mac');
  });

  it('a hub that refuses the name leaves the record as it was', async () => {
    hub.scripted.set('POST /api/hub/config', [json(500, { error: 'read-only' })]);
    await mount();
    typeName('Saloon Mac');
    await click('Save');
    const note = screen.getByText('The hub refused: read-only (HTTP 500)');
    expect(note.className).toContain('status-line-error');
    expect(storedName()).toBe('Hub — this computer');
  });
});

describe('the heartbeat', () => {
  it('a choice goes to the hub, is noted and the line re-reads it', async () => {
    await mount();
    fireEvent.change(heartbeat(), { target: { value: '300' } });
    await flush();
    expect(hub.posted).toEqual([{ path: '/api/hub/config', body: { heartbeatSecs: 300 } }]);
    const note = screen.getByText(HEARTBEAT_SAVED_TEXT);
    expect(note.className).toContain('status-line-ok');
    expect(screen.getByText(/reports every 300s$/)).toBeVisible();
    expect(heartbeat().value).toBe('300');
  });
});

describe('the update', () => {
  async function update() {
    await mount();
    await click('Update hub…');
    expect(screen.getByText(/installs the newest signed version and restarts/)).toBeVisible();
  }

  it('success: noted, "Sending…" meanwhile, and the status re-read 8 s later', async () => {
    await update();
    const release = hub.hold('POST /api/hub/update');
    fireEvent.click(button('Update hub'));
    await flush();
    expect(button('Sending…').disabled).toBe(true);
    release();
    await flush();
    expect(screen.getByText(UPDATE_STARTED_TEXT)).toBeVisible();
    expect(hub.count('POST /api/hub/update')).toBe(1);
    const reads = statusReads();
    await advance(7_900);
    expect(statusReads()).toBe(reads);
    await advance(200);
    expect(statusReads()).toBe(reads + 1);
  });

  it.each([
    [404, TOO_OLD_TEXT],
    [500, hubErrorText(500, '{"error":"disk full"}')],
  ])('an answer %d notes %j', async (code, text) => {
    hub.scripted.set('POST /api/hub/update', [json(code, { error: 'disk full' })]);
    await update();
    await click('Update hub');
    expect(screen.getByText(text)).toBeVisible();
    expect(
      screen.queryByText('That hub does not offer this — it may be running an older version.'),
    ).toBeNull();
  });

  it('Cancel closes the confirmation without sending', async () => {
    await update();
    await click('Cancel');
    expect(screen.queryByRole('button', { name: 'Update hub' })).toBeNull();
    expect(hub.count('POST /api/hub/update')).toBe(0);
  });
});

describe('timings', () => {
  it('re-reads every 15 s, skips while a save is pending, and stops on unmount', async () => {
    const view = await mount();
    expect(statusReads()).toBe(1);
    await advance(15_000);
    expect(statusReads()).toBe(2);

    const release = hub.hold('POST /api/hub/config');
    typeName('Saloon Mac');
    await click('Save');
    await advance(31_000);
    expect(statusReads()).toBe(2);
    release();
    await flush();
    expect(statusReads()).toBe(3);

    view.unmount();
    await advance(60_000);
    expect(statusReads()).toBe(3);
  });

  it('a note vanishes after 2.5 s', async () => {
    await mount();
    fireEvent.change(heartbeat(), { target: { value: '900' } });
    await flush();
    expect(screen.getByText(HEARTBEAT_SAVED_TEXT)).toBeVisible();
    await advance(2_400);
    expect(screen.getByText(HEARTBEAT_SAVED_TEXT)).toBeVisible();
    await advance(200);
    expect(screen.queryByText(HEARTBEAT_SAVED_TEXT)).toBeNull();
  });

  it('"Hub Service (install, start, sign) →" asks for the hub view', async () => {
    const views: string[] = [];
    const off = onWindowEvent('navigate_view', (v) => views.push(v));
    await mount();
    await click('Hub Service (install, start, sign) →');
    off();
    expect(views).toEqual(['hub']);
  });
});
