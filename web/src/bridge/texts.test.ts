import { describe, expect, it } from 'vitest';
import {
  COMMAND_FALLBACK_BROWSER_TEXT,
  canReachLocalNetwork,
  getBuildTarget,
  isNativeBuild,
  LOCAL_NETWORK_BROWSER_TEXT,
} from './buildTarget';
import {
  bluetoothPermissionHint,
  canOpenIosSettings,
  isIosApp,
  noShellyDevicesFoundText,
  notificationsOffText,
  withIosLocalNetworkHint,
  withIosLocationHint,
} from './platform';

describe('build target', () => {
  it('is the desktop build', () => {
    expect(getBuildTarget()).toBe('native');
    expect(isNativeBuild()).toBe(true);
    expect(canReachLocalNetwork()).toBe(true);
  });

  it('browser texts read exactly', () => {
    expect(LOCAL_NETWORK_BROWSER_TEXT).toBe(
      "Direct connections to devices on your local network are only available in the desktop and mobile apps — a browser can't reach them. This vehicle runs through the cloud here.",
    );
    expect(COMMAND_FALLBACK_BROWSER_TEXT).toBe(
      "The cloud couldn't deliver that command, and a browser can't reach the gateway on your local network to send it directly. Try again in a moment, or use the desktop or mobile app.",
    );
  });
});

describe('platform texts', () => {
  it('the desktop is never the iOS app', () => {
    expect(isIosApp()).toBe(false);
    expect(canOpenIosSettings()).toBe(false);
  });

  it.each([
    [
      'bluetoothPermissionHint',
      bluetoothPermissionHint,
      'Enable Bluetooth & grant permission, then retry.',
    ],
    [
      'noShellyDevicesFoundText',
      noShellyDevicesFoundText,
      'No Shelly devices found. Make sure the device is powered, nearby, and that you granted the Bluetooth permission.',
    ],
    [
      'notificationsOffText',
      notificationsOffText,
      "Notifications are turned off for Berthlark on this device, so alerts won't appear here. Any other device you're signed in on is unaffected. Turn notifications back on for Berthlark in your device's settings.",
    ],
  ])(
    '%s: the desktop form by default and with ios false; one more sentence with ios true',
    (_name, fn, desktop) => {
      expect(fn()).toBe(desktop);
      expect(fn(false)).toBe(desktop);
      const ios = fn(true);
      expect(ios.startsWith(`${desktop} `)).toBe(true);
      expect(ios.slice(desktop.length + 1)).toMatch(/^[A-Z][^]*\.$/);
    },
  );

  it.each([
    ['withIosLocalNetworkHint', withIosLocalNetworkHint],
    ['withIosLocationHint', withIosLocationHint],
  ])('%s leaves the text unchanged unless ios', (_name, fn) => {
    expect(fn('Could not reach the hub.')).toBe('Could not reach the hub.');
    expect(fn('Could not reach the hub.', false)).toBe('Could not reach the hub.');
    expect(fn('Could not reach the hub.', true)).toMatch(/^Could not reach the hub\. .+\.$/);
  });
});
