// The hub panel on the relay road: the hub's LAN is down, so its status and the heartbeat it is
// given travel through the cloud stand-in to the in-process hub stand-in.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, expect, it } from 'vitest';
import { registerHub } from 'testbed/hub/client';
import { setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import type { DeviceRecord } from '../core/VehicleManager';
import { reachHubStandIn, setupHubStandIn, HUB_RECORD } from '../hub/testing/hubStandIn';
import { answerLanHttpNatively } from '../hub/testing/nativeLanHttp';
import { HEARTBEAT_SAVED_TEXT, HubDevicePanel } from './HubDevicePanel';

const { shell } = setupProfile();
setupCloudStandIn();
const stand = setupHubStandIn();

const VID = 'v_1';

beforeEach(async () => {
  answerLanHttpNatively(shell);
  const user = await signIn();
  await testbed.seedDoc(`vehicles/${VID}`, {
    owner: user.uid,
    allowedUsers: [user.uid],
    members: { [user.uid]: { role: 'coowner' } },
  });
  await registerHub(VID, stand.hub.controlUrl);
  reachHubStandIn(stand, VID);
});

it('with the hub’s LAN down, the panel answers and sets the heartbeat through the relay', async () => {
  await stand.control.network('down');
  render(<HubDevicePanel device={HUB_RECORD as DeviceRecord} setDevices={() => undefined} />);
  expect(
    await screen.findByText(
      '🟢 Answering · v2.4.1 on macos-arm64 · reports every 60s',
      {},
      { timeout: 60_000 },
    ),
  ).toBeVisible();
  const select = screen.getByLabelText('Heartbeat interval') as HTMLSelectElement;
  expect(select.disabled).toBe(false);
  act(() => {
    fireEvent.change(select, { target: { value: '900' } });
  });
  expect(await screen.findByText(HEARTBEAT_SAVED_TEXT, {}, { timeout: 60_000 })).toBeVisible();
  expect((await stand.control.state()).heartbeatSecs).toBe(900);
  const config = (await stand.control.requests()).filter((r) => r.path === '/api/hub/config');
  expect(config.map((r) => [r.road, r.body])).toEqual([['relay', { heartbeatSecs: 900 }]]);
});
