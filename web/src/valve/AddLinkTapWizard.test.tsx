// The Add LinkTap wizard over the fake shell, its gateway answers recorded at the gateway
// stand-in, writing to the real profile and vehicle store.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { linktapAppAndroidUrl, linktapAppIosUrl } from '../bridge/deployment';
import { failWith } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import { getItem, setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getDevices } from '../core/VehicleManager';
import { isSyncingCloud, onWindowEvent } from '../core/windowEvents';
import { SettingsPage } from '../settings';
import {
  AddLinkTapWizard,
  MANUAL_NO_VALVES_TEXT,
  manualNothingText,
  NO_ROUTE_TEXT,
  NO_VALVES_FOUND_TEXT,
  NOTHING_FOUND_TEXT,
} from './AddLinkTapWizard';
import { gatewayPosts, gatewaysAnswer, recorded, type Scenario } from './testing/recordedGateways';

const { shell } = setupProfile();

const DESKTOP_UA =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15';

beforeEach(() => {
  stubPageFetch(new Error('the page fetch is not part of this test'));
  createLocalVehicle('Sea Breeze', 'boat');
  shell.answer('plugin:opener|open', null);
});

/** Discovery answers `addresses`; the gateways there answer their recorded scenarios. */
function lan(
  addresses: string[] | ReturnType<typeof failWith>,
  byAddress: Record<string, Scenario>,
) {
  shell.answer('discover_gateway', addresses);
  gatewaysAnswer(shell, byAddress);
}

const discoveries = () => shell.calls.filter((c) => c.cmd === 'discover_gateway').length;

function mount(props: { localNetwork?: boolean; userAgent?: string } = {}) {
  const onClose = vi.fn();
  render(<AddLinkTapWizard onClose={onClose} userAgent={DESKTOP_UA} localNetwork {...props} />);
  return onClose;
}

const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
const radios = () =>
  screen
    .getAllByRole('radio')
    .map((r) => [r.closest('label')?.textContent, (r as HTMLInputElement).checked]);

async function toSelection() {
  click('Already done — continue');
  await screen.findByText('Select a Valve');
}

describe('AddLinkTapWizard', () => {
  it.each<[string, string, [string, string][]]>([
    [
      'a desktop',
      DESKTOP_UA,
      [
        ['Get it for iPhone', linktapAppIosUrl],
        ['Get it for Android', linktapAppAndroidUrl],
      ],
    ],
    [
      'an Android phone',
      'Mozilla/5.0 (Linux; Android 14; Pixel 8)',
      [['Get the LinkTap app', linktapAppAndroidUrl]],
    ],
    [
      'an iPad',
      'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)',
      [['Get the LinkTap app', linktapAppIosUrl]],
    ],
    [
      'an iPod',
      'Mozilla/5.0 (iPod touch; CPU iPhone OS 12_0)',
      [['Get the LinkTap app', linktapAppIosUrl]],
    ],
  ])('on %s the first step links to the right app stores', async (_n, userAgent, links) => {
    mount({ userAgent });
    expect(screen.getByText('First, set up LinkTap')).toBeVisible();
    expect(screen.getByText('Add your valves to that gateway.')).toBeVisible();
    expect(
      screen.getByText(
        "Once your valves are added, leave the LinkTap app's settings at their defaults.",
      ),
    ).toBeVisible();
    const shown = screen.getAllByRole('link').map((a) => [a.textContent, a.getAttribute('href')]);
    expect(shown).toEqual(links);
    fireEvent.click(screen.getAllByRole('link')[0] as HTMLElement);
    await waitFor(() => expect(shell.calls.map((c) => c.cmd)).toContain('plugin:opener|open'));
    const opened = shell.calls.find((c) => c.cmd === 'plugin:opener|open');
    expect(JSON.parse(opened?.args ?? '{}')).toEqual({ path: links[0]?.[1] });
    expect(discoveries()).toBe(0);
  });

  it.each([
    ['a typed name, trimmed', '  Galley Tap  ', 'Galley Tap'],
    ['a blank name keeps the LinkTap name', '   ', 'Fresh Tank'],
  ])('finds the valves, preselects the first and adds it: %s', async (_n, typed, name) => {
    lan(recorded.discoverGateway, { '10.213.0.9': 'full', '10.213.0.7': 'noEndDevWithoutId' });
    const dispatches: boolean[] = [];
    const stop = onWindowEvent('settings_updated', () => dispatches.push(isSyncingCloud()));
    const onClose = mount();
    await toSelection();
    expect(radios()).toEqual([
      ['Fresh Tank (B200)', true],
      ['B201 (B201)', false],
      ['Garden (A100)', false],
    ]);
    fireEvent.change(screen.getByLabelText('Name this valve'), { target: { value: typed } });
    click('Add Valve');
    expect(screen.getByText('Valve Added!')).toBeVisible();
    stop();
    expect(getDevices()).toEqual([
      {
        id: expect.stringMatching(/^tqm_lt_[a-z0-9]{9}$/) as string,
        type: 'linktap_valve',
        role: 'Fresh Water',
        name,
        enabled: true,
        linktapGatewayId: 'B',
        linktapGatewayIp: '10.213.0.9',
        linktapDeviceId: 'B200',
      },
    ]);
    expect(['lt_gateway_ip', 'lt_gateway_id', 'lt_is_local_polling'].map(getItem)).toEqual([
      '10.213.0.9',
      'B',
      'true',
    ]);
    // A local edit, so the cloud sync pushes it.
    expect(dispatches).toContain(false);
    click('Done');
    expect(onClose).toHaveBeenCalledOnce();
  });

  it.each([
    ['an address only', { lt_gateway_ip: '10.0.0.5' }, ['10.0.0.5', 'A']],
    [
      'an address and an id',
      { lt_gateway_ip: '10.0.0.5', lt_gateway_id: 'OLD' },
      ['10.0.0.5', 'OLD'],
    ],
  ])('never replaces gateway keys already set: %s', async (_n, preset, expected) => {
    for (const [key, value] of Object.entries(preset)) setItem(key, value);
    lan(recorded.discoverGateway, { '10.213.0.9': 'full', '10.213.0.7': 'noEndDevWithoutId' });
    mount();
    await toSelection();
    fireEvent.click(screen.getByRole('radio', { name: 'Garden (A100)' }));
    click('Add Valve');
    expect(screen.getByText('Valve Added!')).toBeVisible();
    expect([getItem('lt_gateway_ip'), getItem('lt_gateway_id')]).toEqual(expected);
    expect(getItem('lt_is_local_polling')).toBe('true');
    // The record keeps its own gateway's address, which the shared key no longer names.
    expect(
      getDevices().map((d) => [d.name, d.linktapGatewayId, d.linktapGatewayIp, d.linktapDeviceId]),
    ).toEqual([['Garden', 'A', '10.213.0.7', 'A100']]);
  });

  it.each<[string, Parameters<typeof lan>[0], Record<string, Scenario>, string]>([
    [
      'a gateway without valves',
      ['10.213.0.9'],
      { '10.213.0.9': 'noValves' },
      NO_VALVES_FOUND_TEXT,
    ],
    ['no gateway', [], {}, NOTHING_FOUND_TEXT],
    ['an address that does not answer', ['10.213.0.8'], {}, NOTHING_FOUND_TEXT],
    ['a failed discovery', failWith('discovery failed'), {}, NOTHING_FOUND_TEXT],
  ])('%s: discovery says so; "Search again" searches anew', async (_n, found, byAddress, text) => {
    lan(found, byAddress);
    const onClose = mount();
    click('Already done — continue');
    expect(screen.getByText('Looking for your LinkTap gateway on this network…')).toBeVisible();
    expect(await screen.findByText(text)).toBeVisible();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Close',
      'Search again',
      'Enter the address',
    ]);
    lan(['10.213.0.9'], { '10.213.0.9': 'full' });
    click('Search again');
    await screen.findByText('Select a Valve');
    expect(discoveries()).toBe(2);
    expect(onClose).not.toHaveBeenCalled();
  });

  it.each<[string, string, Scenario | null, string | null]>([
    ['nothing answers', '10.213.0.8', null, manualNothingText('10.213.0.8')],
    ['a gateway without valves', '10.213.0.9', 'noValves', MANUAL_NO_VALVES_TEXT],
    ['a gateway with valves', '10.213.0.7', 'noEndDevWithoutId', null],
  ])('the address step, prefilled from the profile: %s', async (_n, address, scenario, text) => {
    setItem('lt_gateway_ip', address);
    lan([], scenario ? { [address]: scenario } : {});
    mount();
    click('Already done — continue');
    await screen.findByRole('button', { name: 'Enter the address' });
    click('Enter the address');
    const field = screen.getByLabelText('Gateway address');
    expect(field).toHaveValue(address);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(screen.getByText(`Asking ${address} for its valves…`)).toBeVisible();
    expect(screen.getByRole('button', { name: 'Checking…' })).toBeDisabled();
    if (text) {
      expect(await screen.findByText(text)).toBeVisible();
      expect(screen.getByRole('button', { name: 'Find valves' })).toBeEnabled();
    } else {
      await screen.findByText('Select a Valve');
      expect(radios()).toEqual([['Garden (A100)', true]]);
    }
    expect(gatewayPosts(shell)[0]).toEqual({ ip: address, payload: '{"cmd":16}' });
  });

  it('"← Search instead" goes back to discovery', async () => {
    lan([], {});
    mount();
    click('Already done — continue');
    await screen.findByRole('button', { name: 'Enter the address' });
    click('Enter the address');
    lan(['10.213.0.9'], { '10.213.0.9': 'full' });
    click('← Search instead');
    await screen.findByText('Select a Valve');
    expect(discoveries()).toBe(2);
  });

  it('without a route to the LAN it says so, offers only Close and asks nothing', () => {
    const onClose = mount({ localNetwork: false });
    click('Already done — continue');
    expect(screen.getByText(NO_ROUTE_TEXT)).toBeVisible();
    expect(screen.getAllByRole('button').map((b) => b.textContent)).toEqual(['Close']);
    click('Close');
    expect(onClose).toHaveBeenCalledOnce();
    expect(shell.calls.filter((c) => /discover|linktap/.test(c.cmd))).toEqual([]);
  });

  it("is the settings page's LinkTap tile; the added valve is in the list after it closes", async () => {
    lan(['10.213.0.9'], { '10.213.0.9': 'full' });
    render(<SettingsPage user={null} tab="devices" wizards={{ linktap: AddLinkTapWizard }} />);
    fireEvent.click(screen.getByRole('tab', { name: '+ Add a device' }));
    fireEvent.click(screen.getByRole('button', { name: /LinkTap Valve/ }));
    const dialog = screen.getByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Already done — continue' }));
    await within(dialog).findByText('Select a Valve');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add Valve' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Done' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('tab', { name: 'Configuration' }));
    expect(screen.getByText('Fresh Tank')).toBeVisible();
  });
});
