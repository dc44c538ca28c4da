// "Add a Hub" over the real discovery and ping on the fake shell's lan_http_request: what each
// step shows and which hubs can be picked. The set-up itself runs against the stand-ins in the
// cloud suite and the real program; here its answers are given to the wizard.
import { fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith, type FakeArgs } from '../bridge/testing/fakeShell';
import { getItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import type { bootstrapHub } from '../hub/hubSetup';
import {
  AddHubWizard,
  NO_HUB_TEXT,
  NO_LAN_TEXT,
  SCANNING_TEXT,
  SET_UP_FAILED_TEXT,
} from './AddHubWizard';

const { shell } = setupProfile();

// host → the ping answer; any other host refuses the connection.
let pings: Record<string, Record<string, unknown>> = {};
const ping = (fields: Record<string, unknown> = {}) => ({
  ok: true,
  version: '2.4.1',
  registered: false,
  adoptable: false,
  configDamaged: false,
  ...fields,
});

beforeEach(() => {
  pings = {};
  shell.answer('local_ipv4s', ['192.168.50.2']);
  shell.answer('lan_http_request', (args: FakeArgs) => {
    const url = new URL(String(args.url));
    const answer = pings[url.hostname];
    if (!answer || url.pathname !== '/api/hub/ping') return failWith('connect: Connection refused');
    return { status: 200, body: JSON.stringify(answer), headers: {} };
  });
});

type SetUp = typeof bootstrapHub;

function open(props: { localNetwork?: boolean; setUp?: SetUp } = {}) {
  const onClose = vi.fn();
  render(<AddHubWizard onClose={onClose} {...props} />);
  return onClose;
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });

function typeAddress(value: string) {
  fireEvent.change(screen.getByLabelText('Hub address on your network'), { target: { value } });
}

describe('the scan', () => {
  it('with no hub: the text, "Scan again" and "Enter an address"; Cancel closes', async () => {
    const onClose = open();
    expect(screen.getByText(SCANNING_TEXT)).toBeVisible();
    expect(await screen.findByText(NO_HUB_TEXT)).toBeVisible();
    pings['127.0.0.1'] = ping({ adoptable: true });
    fireEvent.click(button('Scan again'));
    expect(await screen.findByText('This computer')).toBeVisible();
    fireEvent.click(button('Cancel'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('lists each hub by its state; only one that can be adopted can be picked', async () => {
    pings['127.0.0.1'] = ping({ adoptable: true });
    pings['192.168.50.7'] = ping({ configDamaged: true, registered: true, adoptable: true });
    pings['192.168.50.8'] = ping({ registered: true });
    pings['192.168.50.9'] = ping();
    open();
    await screen.findByText('This computer');
    const rows = screen.getAllByRole('listitem').map((li) => {
      const b = within(li).getByRole('button') as HTMLButtonElement;
      return [
        b.querySelector('strong')?.textContent,
        b.querySelector('div')?.textContent,
        b.disabled,
      ];
    });
    expect(rows).toEqual([
      ['This computer', 'Ready to add · hub 2.4.1', false],
      ['192.168.50.7', 'Needs repair · hub 2.4.1', true],
      ['192.168.50.9', 'Setup window closed · hub 2.4.1', true],
      ['192.168.50.8', 'Already set up · hub 2.4.1', true],
    ]);
    expect(screen.getByText('This hub is already signed to a vehicle.')).toBeVisible();
    expect(screen.getByText(/configuration file is damaged/)).toBeVisible();
  });
});

describe('naming and set-up', () => {
  async function pickThisComputer(setUp: SetUp) {
    pings['127.0.0.1'] = ping({ adoptable: true });
    const onClose = open({ setUp });
    fireEvent.click(await screen.findByRole('button', { name: /This computer/ }));
    return onClose;
  }

  it('a failure shows its error, or the wizard’s own text when it has none', async () => {
    const setUp = vi
      .fn<SetUp>()
      .mockResolvedValueOnce({ ok: false, error: 'The hub is not in its set-up window.' })
      .mockResolvedValueOnce({ ok: false, error: '' });
    await pickThisComputer(setUp);
    expect(screen.getByText('Signing the hub at this computer to this vehicle.')).toBeVisible();
    expect(screen.getByLabelText('What should this hub be called?')).toHaveValue(
      'Hub — this computer',
    );
    fireEvent.click(button('Add this hub'));
    expect(await screen.findByText('The hub is not in its set-up window.')).toBeVisible();
    fireEvent.click(button('Add this hub'));
    expect(await screen.findByText(SET_UP_FAILED_TEXT)).toBeVisible();
    expect(setUp.mock.calls).toEqual([
      ['Hub — this computer', {}, undefined],
      ['Hub — this computer', {}, undefined],
    ]);
    fireEvent.click(button('Back'));
    expect(await screen.findByText('This computer')).toBeVisible();
  });

  it('success shows the done step, with "Done" and no Cancel', async () => {
    let finish: (r: Awaited<ReturnType<SetUp>>) => void = () => {};
    const setUp = vi.fn<SetUp>(() => new Promise((resolve) => (finish = resolve)));
    const onClose = await pickThisComputer(setUp);
    fireEvent.change(screen.getByLabelText('What should this hub be called?'), {
      target: { value: ' Saloon hub ' },
    });
    fireEvent.click(button('Add this hub'));
    expect(button('Setting up…')).toBeDisabled();
    finish({ ok: true, hubId: 'hub_1' });
    expect(
      await screen.findByText('Saloon hub is set up and signed to this vehicle.'),
    ).toBeVisible();
    expect(screen.queryByRole('button', { name: 'Cancel' })).toBeNull();
    // This computer's hub is reached at the default host: nothing is stored.
    expect(getItem('lt_hub_host')).toBeNull();
    fireEvent.click(button('Done'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('an address typed in', () => {
  it('nothing answering, then a hub that cannot be adopted (listed), then one that can', async () => {
    const setUp = vi.fn<SetUp>().mockResolvedValue({ ok: true, hubId: 'hub_far' });
    open({ setUp });
    await screen.findByText(NO_HUB_TEXT);
    fireEvent.click(button('Enter an address'));
    expect(button('Find this hub')).toBeDisabled();
    typeAddress(' 10.20.0.5 ');
    fireEvent.click(button('Find this hub'));
    expect(
      await screen.findByText(
        'Nothing answered as a hub at 10.20.0.5. Check the address, and that the hub service is running there.',
      ),
    ).toBeVisible();

    pings['10.20.0.5'] = ping();
    fireEvent.click(button('Find this hub'));
    expect(await screen.findByText('Setup window closed · hub 2.4.1')).toBeVisible();

    pings['10.20.0.5'] = ping({ adoptable: true });
    fireEvent.click(button('Enter an address'));
    typeAddress('10.20.0.5');
    fireEvent.click(button('Find this hub'));
    expect(await screen.findByText('Signing the hub at 10.20.0.5 to this vehicle.')).toBeVisible();
    expect(screen.getByLabelText('What should this hub be called?')).toHaveValue('Hub — 10.20.0.5');
    fireEvent.click(button('Add this hub'));
    await screen.findByText('Hub — 10.20.0.5 is set up and signed to this vehicle.');
    expect(setUp.mock.calls).toEqual([['Hub — 10.20.0.5', {}, '10.20.0.5']]);
    expect(getItem('lt_hub_host')).toBe('10.20.0.5');
  });

  it('without LAN access the wizard opens there, with the field disabled and no scan', async () => {
    const onClose = open({ localNetwork: false });
    expect(screen.getByText(NO_LAN_TEXT)).toBeVisible();
    expect(screen.getByLabelText('Hub address on your network')).toBeDisabled();
    expect(screen.queryByRole('button', { name: 'Scan instead' })).toBeNull();
    fireEvent.click(button('Cancel'));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(shell.callsOf('lan_http_request')).toEqual([]);
  });
});
