// The location commands from the page. `mode` says how the program was started: with a
// scripted service that gives a fix or refuses, or without the switch.
import { shellInvoke } from '../../../src/bridge/shell/ipc';
import { args, equal, ok, rejection, same, test } from '../../harness';

const { mode } = args<{ mode: 'allowed' | 'denied' | 'none' }>();

const DENIED =
  'Location permission denied — allow Berthlark under System Settings → Privacy & Security → Location Services.';

if (mode === 'allowed') {
  test('macos_current_position resolves {acc, lat, lon}', async () => {
    same(await shellInvoke('macos_current_position'), { acc: 65, lat: 48.1, lon: 11.5 }, 'fix');
  });
  test('open_os_location_settings resolves null', async () => {
    equal(await shellInvoke('open_os_location_settings'), null, 'answer');
  });
}

if (mode === 'denied') {
  test('a denied permission rejects with the plain permission text', async () => {
    const e = await rejection(shellInvoke('macos_current_position'));
    equal(typeof e, 'string', 'type of the rejection');
    equal(e, DENIED, 'rejection');
  });
}

if (mode === 'allowed' || mode === 'denied') {
  test('the user agent names Macintosh', () => {
    ok(navigator.userAgent.includes('Macintosh'), `user agent: ${navigator.userAgent}`);
  });
}

if (mode === 'none') {
  test('without the switch both commands give the Linux texts', async () => {
    equal(
      await rejection(shellInvoke('macos_current_position')),
      "This computer's location service is only available in the macOS build.",
      'position',
    );
    equal(
      await rejection(shellInvoke('open_os_location_settings')),
      'The location settings can only be opened in the macOS build.',
      'settings',
    );
  });
  test('the user agent has no Mac', () => {
    ok(!navigator.userAgent.includes('Mac'), `user agent: ${navigator.userAgent}`);
  });
}
