// A browser build cannot reach a router: every management operation fails with the browser text
// and nothing is sent.
import { describe, expect, it, vi } from 'vitest';
import { LOCAL_NETWORK_BROWSER_TEXT } from '../bridge/buildTarget';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import { stubPageFetch } from '../bridge/testing/pageFetch';
import type { GlinetSession } from './glinet';
import * as m from './glinetManage';

vi.mock('../bridge/target', () => ({ BUILD_TARGET: 'browser' }));

const shell = setupFakeShell();
const s: GlinetSession = { base: 'http://192.168.8.1', password: 'pw' };

describe('the browser target', () => {
  it.each<[string, () => Promise<unknown>]>([
    ['readApn', () => m.readApn(s)],
    ['writeApn', () => m.writeApn(s, { apn: 'internet', pinCode: '1234' })],
    ['autoConnectModem', () => m.autoConnectModem(s)],
    ['rebootModem', () => m.rebootModem(s)],
    ['readLan', () => m.readLan(s)],
    ['readLanList', () => m.readLanList(s)],
    ['writeLan', () => m.writeLan(s, { ip: '192.168.8.1', netmask: '255.255.255.0' })],
    ['readWifi', () => m.readWifi(s)],
    ['writeWifi', () => m.writeWifi(s, { iface: 'wlan0', ssid: 'Boat' })],
    ['readNetMode', () => m.readNetMode(s)],
    ['readReservations', () => m.readReservations(s)],
    ['addReservation', () => m.addReservation(s, { mac: 'aa:bb:cc:dd:ee:ff', ip: '192.168.8.9' })],
    ['removeReservation', () => m.removeReservation(s, 'aa:bb:cc:dd:ee:ff')],
    ['scanUplinks', () => m.scanUplinks(s, { sleep: () => Promise.resolve() })],
    ['readUplink', () => m.readUplink(s)],
    ['joinUplink', () => m.joinUplink(s, { ssid: 'Marina', key: 'k' })],
    ['disconnectUplink', () => m.disconnectUplink(s)],
    ['readSavedUplinks', () => m.readSavedUplinks(s)],
    ['forgetUplink', () => m.forgetUplink(s, 'Marina')],
    ['readUplinkPolicy', () => m.readUplinkPolicy(s)],
    ['writeUplinkPolicy', () => m.writeUplinkPolicy(s, { lockBand: '5g', auto: true })],
    ['readClients', () => m.readClients(s)],
    ['blockClient', () => m.blockClient(s, 'aa:bb:cc:dd:ee:ff', true)],
    ['setAdminPassword', () => m.setAdminPassword(s, 'pw', 'new-password')],
    ['checkFirmware', () => m.checkFirmware(s)],
    ['upgradeFirmware', () => m.upgradeFirmware(s, true)],
    ['firmwareProgress', () => m.firmwareProgress(s)],
    ['ping', () => m.ping(s, '1.1.1.1')],
    ['readPortForwards', () => m.readPortForwards(s)],
    ['addPortForward', () => m.addPortForward(s, { srcPort: '8080', destIp: '192.168.8.9' })],
    ['removePortForward', () => m.removePortForward(s, 'pf_1')],
    ['reboot', () => m.reboot(s)],
  ])('%s', async (_name, run) => {
    const page = stubPageFetch();
    await expect(run()).rejects.toThrow(LOCAL_NETWORK_BROWSER_TEXT);
    expect(shell.calls).toEqual([]);
    expect(page).not.toHaveBeenCalled();
  });
});
