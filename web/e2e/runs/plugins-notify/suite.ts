// Desktop notifications through their binding, on the run's private bus: with the recorder
// service (which announces body markup and records each notification for the runner) or
// with no notification service at all.
import {
  isPermissionGranted,
  requestPermission,
  sendNotification,
} from '../../../src/bridge/shell/notification';
import { args, equal, ok, rejection, test } from '../../harness';

const a = args<{ server: boolean }>();

function invoke(cmd: string): Promise<unknown> {
  const bridge = window.__BERTHLARK_IPC__;
  if (!bridge) throw new Error('the shell bridge is missing');
  return bridge.invoke(cmd, {});
}

test(`permission follows the notification server (${a.server ? 'present' : 'absent'})`, async () => {
  equal(await isPermissionGranted(), a.server, 'isPermissionGranted');
  equal(await requestPermission(), a.server ? 'granted' : 'denied', 'requestPermission');
});

const alert = { title: 'Flood Sensor Triggered!', body: 'Bilge <b>wet</b> & valve closing' };
if (a.server) {
  test('a notification is sent (the runner checks what the server got)', async () => {
    equal(await sendNotification(alert), undefined, 'sendNotification');
  });
} else {
  test('without a server sendNotification rejects with the notify text', async () => {
    const e = await rejection(sendNotification(alert));
    ok(
      typeof e === 'string' && e.startsWith('plugin:notification|notify: ') && e.length > 30,
      `rejection: ${String(e)}`,
    );
  });
}

test('the other granted notification commands are not available in this shell', async () => {
  for (const cmd of ['show', 'check_permissions', 'permission_state', 'cancel']) {
    const full = `plugin:notification|${cmd}`;
    equal(await rejection(invoke(full)), `${full} is not available in this shell`, cmd);
  }
});
