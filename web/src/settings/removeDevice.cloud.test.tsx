// Removing a Shelly device with the factory reset, through the real routedFetch and the real
// lan_http_request (berthlark-ipc), against the device stand-in on 127.0.0.2:80 inside the
// test network harness.
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { createLocalVehicle, getDevices, saveDevices } from '../core/VehicleManager';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { SettingsPage } from './SettingsPage';

const { shell } = setupProfile();

const TESTBED = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../testbed');
const RESET_PATH = '/rpc/Shelly.FactoryReset';

let device: ChildProcess | null = null;
let dir = '';
const file = (name: string) => path.join(dir, name);

/** What the stand-in answers to the reset. */
function script(route: Record<string, unknown>): void {
  writeFileSync(file('script.json'), JSON.stringify({ routes: { [RESET_PATH]: route } }));
}

/** The request lines the stand-in received. */
function requestLines(): string[] {
  if (!existsSync(file('device.log'))) return [];
  return readFileSync(file('device.log'), 'utf8')
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => JSON.parse(line) as { type: string; requestLine?: string })
    .filter((entry) => entry.type === 'request')
    .map((entry) => entry.requestLine ?? '');
}

/** Port 80 of loopback is taken only inside a namespace that scripts/netns made for this run. */
function requireOwnNamespace(): void {
  const name = process.env.BL_NS ?? '';
  const here = spawnSync('ip', ['netns', 'identify', String(process.pid)], { encoding: 'utf8' });
  if (name === '' || here.stdout.trim() !== name) {
    throw new Error('refusing to run: not inside a namespace of scripts/netns run');
  }
}

beforeAll(async () => {
  requireOwnNamespace();
  dir = mkdtempSync(path.join(tmpdir(), 'bl-factory-reset-'));
  script({});
  device = spawn(
    'node',
    [
      '--import',
      'tsx',
      'device/server.ts',
      '--listen',
      '127.0.0.2:80',
      '--script',
      file('script.json'),
      '--log',
      file('device.log'),
      '--ready',
      file('ready'),
    ],
    { cwd: TESTBED, stdio: 'ignore' },
  );
  await until(() => existsSync(file('ready')), 'the device stand-in', 15_000);
});

afterAll(() => {
  device?.kill();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach(() => {
  answerLanHttpNatively(shell);
  writeFileSync(file('device.log'), '');
});

const BILGE = {
  id: 'tqm_sh_bilge0001',
  type: 'shelly_sensor',
  role: 'Flood Sensor',
  name: 'Bilge',
  shellyDeviceId: 'shellyflood-1',
  localIp: '127.0.0.2',
};

describe('Remove Device with the factory reset', () => {
  it.each<[string, Record<string, unknown>]>([
    ['the device answers', { body: { text: '{"ok":true}' } }],
    ['the device answers 500', { status: 'HTTP/1.1 500 Internal Server Error' }],
    ['the device never answers', { behavior: 'silence' }],
  ])('%s: the reset is sent and the record is removed', async (_n, route) => {
    script(route);
    createLocalVehicle('Alpha', 'boat');
    saveDevices([BILGE]);
    render(<SettingsPage user={null} tab="devices" />);
    fireEvent.click(screen.getByTitle('Device Settings'));
    fireEvent.click(screen.getByRole('button', { name: '🗑️ Remove device' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Remove Device' }));
    expect(
      dialog.getByText('Requires being on the same Wi-Fi network as the device.'),
    ).toBeInTheDocument();
    fireEvent.click(dialog.getByRole('checkbox'));
    fireEvent.click(dialog.getByRole('button', { name: 'Reset & Remove' }));
    expect(dialog.getByRole('button', { name: 'Removing…' })).toBeDisabled();
    await until(() => getDevices().length === 0, 'the removal', 15_000);
    expect(requestLines()).toEqual([`GET ${RESET_PATH} HTTP/1.1`]);
    await screen.findByText('No devices configured. Go to "+ Add a device" to get started.');
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });
});
