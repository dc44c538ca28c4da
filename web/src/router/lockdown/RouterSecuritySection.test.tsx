// The Security section over the real model, roads and intent record: the driver and the door
// client faked, the SSH commands and `local_ipv4s` answered by the fake shell.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../../bridge/testing/fakeShell';
import { getItem, setItem } from '../../core/profileStorage';
import { setupProfile } from '../../core/testing/profileFixture';
import { storeRouterCredentialsLocal } from '../../core/vehicleSecretsClient';
import type { DeviceRecord } from '../../core/VehicleManager';
import { registerRouterDriver, type RouterDriver } from '../routerDrivers';
import type { RouterClient } from '../routerTypes';
import { DRIFT_TEXT, RELEASED_TITLE, VIEW_ONLY_TEXT } from './LockdownEditor';
import { APPLIED_TEXT, MISMATCH_TEXT } from './lockdownModel';
import { PASSWORD_NEEDED_TEXT, PASSWORD_PROMPT_TEXT } from '../RouterPasswordPrompt';
import { RouterSecuritySection } from './RouterSecuritySection';

const door = vi.hoisted(() => ({
  read: vi.fn<() => Promise<string | null>>(),
  apply: vi.fn<() => Promise<unknown>>(),
}));
vi.mock('../../agent', async (original) => ({
  ...(await original<typeof import('../../agent')>()),
  readDoorLockdown: door.read,
  applyDoorLockdownOutcome: door.apply,
}));
const telemetry = vi.hoisted(() => ({ released: false }));
vi.mock('../useRouterTelemetry', () => ({
  useRouterTelemetry: () => ({ lockdownReleased: telemetry.released }),
}));

const { shell } = setupProfile();
const ROUTER: DeviceRecord = {
  id: 'rt_sec',
  type: 'network_device',
  name: 'Travel router',
  netVendor: 'test-sec',
  netHost: '10.213.0.7',
};
const DEVICES: DeviceRecord[] = [
  ROUTER,
  { id: 'd_bilge', type: 'shelly_sensor', name: 'Bilge', localIp: '10.213.0.20' },
  { id: 'd_hub', type: 'shelly_sensor', name: 'Cabin', localIp: '10.213.0.21' },
];
const BILGE = 'aa:bb:cc:00:00:20';
const CABIN = 'aa:bb:cc:00:00:21';
const SELF = 'aa:bb:cc:00:00:01';
const CLIENTS: RouterClient[] = [
  { mac: BILGE.toUpperCase(), ip: '10.213.0.20', link: '2g', online: true, blocked: false },
  { mac: CABIN, ip: '10.213.0.21', link: 'wired', online: true, blocked: false },
  { mac: 'aa:bb:cc:00:00:30', ip: '10.213.0.30', link: '5g', online: true, blocked: false },
  { mac: SELF, ip: '10.213.0.1', link: 'wired', online: true, blocked: false },
];

function dump(catchAll: boolean, macs: readonly string[]): string {
  if (!catchAll && macs.length === 0) return 'ZORV_LK_NONE';
  return [
    ...macs.flatMap((m, i) => [
      `firewall.r${i}.name='zorv_lk_allow_${i}'`,
      `firewall.r${i}.src_mac='${m}'`,
    ]),
    ...(catchAll ? ["firewall.rd.name='zorv_lk_deny'"] : []),
  ].join('\n');
}

let driver: {
  login: ReturnType<typeof vi.fn>;
  readClients: ReturnType<typeof vi.fn>;
  readNetMode: ReturnType<typeof vi.fn>;
};
let firewall: { catchAll: boolean; macs: string[] };
let unregister: () => void;

beforeEach(() => {
  telemetry.released = false;
  firewall = { catchAll: false, macs: [] };
  driver = {
    login: vi.fn(async () => ({})),
    readClients: vi.fn(async () => structuredClone(CLIENTS)),
    readNetMode: vi.fn(async () => 'router'),
  };
  unregister = registerRouterDriver('test-sec', {
    meta: { vendor: 'glinet' },
    capabilities: {},
    ...driver,
  } as unknown as RouterDriver);
  door.read.mockReset().mockResolvedValue(null);
  door.apply.mockReset().mockResolvedValue({ kind: 'unreached' });
  shell.answers({
    local_ipv4s: ['127.0.0.1', '10.213.0.1'],
    read_lockdown: () => dump(firewall.catchAll, firewall.macs),
    apply_lockdown: (args) => {
      firewall = {
        catchAll: args.catchAll === true,
        macs: args.catchAll ? (args.allowMacs as string[]) : [],
      };
      return `ZORV_LK_APPLIED\n${dump(firewall.catchAll, firewall.macs)}`;
    },
  });
  storeRouterCredentialsLocal(ROUTER.id, { username: 'root', password: 'router-pw' });
});
afterEach(() => unregister());

const header = () => screen.getByRole('button', { name: /Security/ });
const radio = (label: string) => screen.getByRole('radio', { name: label }) as HTMLInputElement;
const filter = () =>
  screen.getByRole('checkbox', { name: 'Only carry Berthlark traffic' }) as HTMLInputElement;

async function openSection() {
  const view = render(<RouterSecuritySection router={ROUTER} devices={DEVICES} />);
  fireEvent.click(header());
  await screen.findByRole('button', { name: 'Apply security settings…' });
  return view;
}

async function applyNow() {
  fireEvent.click(screen.getByRole('button', { name: 'Apply security settings…' }));
  fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
  await vi.waitFor(() => expect(screen.getByRole('status').textContent).not.toBe(''));
}

describe('loading', () => {
  it.each([
    [
      'an intent matching the rules becomes the policy',
      { deviceAcl: 'both', egressFilter: true },
      true,
      [],
      'Devices and traffic restricted',
      true,
    ],
    [
      'an intent the rules do not match gives way to the catch-all',
      { deviceAcl: 'both', egressFilter: true },
      true,
      [BILGE, CABIN],
      'Devices restricted',
      false,
    ],
    [
      'the traffic filter alone comes back only from the intent',
      { deviceAcl: 'off', egressFilter: true },
      true,
      [],
      'Traffic restricted',
      true,
    ],
    ['no intent and no rules', null, false, [], 'Lockdown off', false],
  ] as const)('%s', async (_what, intent, catchAll, macs, title, filtered) => {
    if (intent) setItem(`lockdown_intent_${ROUTER.id}`, JSON.stringify(intent));
    firewall = { catchAll, macs: [...macs] };
    await openSection();
    expect(screen.getByText(title)).toBeTruthy();
    expect(filter().checked).toBe(filtered);
    expect(shell.callsOf('read_lockdown')).toEqual([
      { host: '10.213.0.7', password: 'router-pw', port: null },
    ]);
  });

  it('reads nothing and says nothing without a password', async () => {
    storeRouterCredentialsLocal(ROUTER.id, {});
    render(<RouterSecuritySection router={ROUTER} devices={DEVICES} />);
    fireEvent.click(header());
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(driver.login).not.toHaveBeenCalled();
    expect(door.read).not.toHaveBeenCalled();
    expect(shell.callsOf('read_lockdown')).toEqual([]);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('outside the desktop shows the view-only notice, no Apply, and reads nothing', async () => {
    shell.uninstall();
    render(<RouterSecuritySection router={ROUTER} devices={DEVICES} />);
    fireEvent.click(header());
    await act(async () => new Promise((r) => setTimeout(r, 20)));
    expect(screen.getByText(VIEW_ONLY_TEXT)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Apply security settings…' })).toBeNull();
    expect(radio('Off').disabled).toBe(true);
    expect(driver.login).not.toHaveBeenCalled();
    expect(door.read).not.toHaveBeenCalled();
  });

  it('a failed read shows the native text; the two unsupported scopes are dimmed and disabled', async () => {
    shell.answer(
      'read_lockdown',
      failWith('Could not connect to 10.213.0.7:22: connection refused'),
    );
    await openSection();
    expect(screen.getByRole('status').textContent).toBe(
      'Could not connect to 10.213.0.7:22: connection refused',
    );
    for (const label of ['Wired only (not on this router)', 'Wi-Fi only (not on this router)']) {
      expect(radio(label).disabled).toBe(true);
    }
    expect(radio('Wired and Wi-Fi').disabled).toBe(false);
  });
});

describe('the editor', () => {
  it('plans the matched clients and this computer, asks before applying, applies and summarises', async () => {
    await openSection();
    fireEvent.click(radio('Wired and Wi-Fi'));
    const planned = within(screen.getByTestId('lockdown-planned'));
    expect(planned.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      `⭐ Bilge ${BILGE}`,
      `⭐ Cabin ${CABIN}`,
      `📱 This device ${SELF}`,
    ]);
    expect(screen.queryByText(/The router cannot see/)).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Apply security settings…' }));
    const panel = within(screen.getByRole('group', { name: 'Before you apply' }));
    expect(panel.getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'A device plugged into a LAN port that is not on the approved list will not be able to use this network.',
      'A device joining over Wi-Fi that is not on the approved list will be refused, even with the correct Wi-Fi password.',
      'This app still works from anywhere over your phone’s own mobile data — it does not need this network.',
    ]);
    fireEvent.click(panel.getByRole('button', { name: 'Apply' }));
    await screen.findByText(APPLIED_TEXT);
    expect(shell.callsOf('apply_lockdown')).toEqual([
      {
        host: '10.213.0.7',
        password: 'router-pw',
        catchAll: true,
        allowMacs: [BILGE, CABIN, SELF],
        port: null,
      },
    ]);
    expect(JSON.parse(getItem(`lockdown_intent_${ROUTER.id}`) ?? '')).toEqual({
      deviceAcl: 'both',
      egressFilter: false,
    });
    fireEvent.click(header());
    expect(header().textContent).toContain('restricted');
  });

  it('shows a different rule set after an apply as a failure', async () => {
    await openSection();
    fireEvent.click(radio('Wired and Wi-Fi'));
    shell.answer('apply_lockdown', `ZORV_LK_APPLIED\n${dump(true, [BILGE])}`);
    await applyNow();
    expect(screen.getByRole('status').textContent).toBe(MISMATCH_TEXT);
    expect(screen.getByRole('status').className).toContain('error');
  });

  it('adds a typed address once, refuses a broadcast one, and keeps exceptions apart', async () => {
    await openSection();
    fireEvent.click(radio('Wired and Wi-Fi'));
    const field = screen.getByLabelText('Add by hardware address');
    fireEvent.change(field, { target: { value: '01:00:5e:00:00:01' } });
    expect(screen.getByText('That is a broadcast address, not a single device.')).toBeTruthy();
    const add = screen.getAllByRole('button', { name: 'Add' })[0] as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    for (let i = 0; i < 2; i++) {
      fireEvent.change(field, { target: { value: 'AA-BB-CC-00-00-40' } });
      fireEvent.click(add);
    }
    expect(screen.getAllByText('aa:bb:cc:00:00:40')).toHaveLength(1);
    fireEvent.click(filter());
    fireEvent.change(screen.getByLabelText('Add device by hardware address'), {
      target: { value: CABIN },
    });
    fireEvent.click(screen.getAllByRole('button', { name: 'Add' })[1] as HTMLButtonElement);
    expect(
      within(screen.getByTestId('lockdown-exceptions')).getByRole('listitem').textContent,
    ).toBe(`✏️ Keeps internet ${CABIN}`);
    await applyNow();
    // Both restrictions: only the exceptions that are also approved keep the internet.
    expect(shell.callsOf('apply_lockdown')[0]?.allowMacs).toEqual([CABIN]);
  });

  it('shows drift when the router holds rules this policy would not write, and the released notice', async () => {
    firewall = { catchAll: true, macs: [BILGE, CABIN, 'aa:bb:cc:00:00:99'] };
    telemetry.released = true;
    await openSection();
    expect(screen.getByText(DRIFT_TEXT)).toBeTruthy();
    expect(screen.getByText(RELEASED_TITLE)).toBeTruthy();
    fireEvent.click(radio('Off'));
    expect(screen.queryByText(DRIFT_TEXT)).toBeNull();
  });

  it('warns when the router is not routing', async () => {
    driver.readNetMode.mockResolvedValue(' AP ');
    await openSection();
    expect(screen.getByText(/This router is in ap mode/)).toBeTruthy();
  });

  it('without a password at apply opens the password prompt and applies nothing', async () => {
    await openSection();
    fireEvent.click(radio('Wired and Wi-Fi'));
    storeRouterCredentialsLocal(ROUTER.id, {});
    await applyNow();
    expect(screen.getByRole('status').textContent).toBe(PASSWORD_NEEDED_TEXT);
    expect(screen.getByText(PASSWORD_PROMPT_TEXT)).toBeTruthy();
    expect(shell.callsOf('apply_lockdown')).toEqual([]);
  });

  it('hands the password prompt to the panel when the panel has one', async () => {
    const onNeedPassword = vi.fn();
    render(
      <RouterSecuritySection router={ROUTER} devices={DEVICES} onNeedPassword={onNeedPassword} />,
    );
    fireEvent.click(header());
    await screen.findByRole('button', { name: 'Apply security settings…' });
    storeRouterCredentialsLocal(ROUTER.id, {});
    await applyNow();
    expect(onNeedPassword).toHaveBeenCalledTimes(1);
    expect(screen.queryByText(PASSWORD_PROMPT_TEXT)).toBeNull();
  });

  it('a role without the settings right sees the controls disabled, with the reason', async () => {
    setItem('lt_my_role', 'monitor');
    await act(async () => {
      render(<RouterSecuritySection router={ROUTER} devices={DEVICES} />);
    });
    fireEvent.click(header());
    await vi.waitFor(() => expect(shell.callsOf('read_lockdown')).toHaveLength(1));
    expect(screen.getByText("Your role on this vehicle can't make this change.")).toBeTruthy();
    expect(radio('Wired and Wi-Fi').disabled).toBe(true);
    expect(
      (screen.getByRole('button', { name: 'Apply security settings…' }) as HTMLButtonElement)
        .disabled,
    ).toBe(true);
  });
});
