// Permission and settings texts that differ by platform. The desktop takes the plain forms;
// the phone build on iOS adds one sentence of guidance and can open the phone's settings.

const IOS_LOCAL_NETWORK =
  'On iPhone or iPad, allow Local Network access for Berthlark in Settings.';
const IOS_LOCATION = 'On iPhone or iPad, allow Location access for Berthlark in Settings.';
const IOS_BLUETOOTH = 'On iPhone or iPad, allow Bluetooth for Berthlark in Settings.';
const IOS_NOTIFICATIONS = 'On iPhone or iPad, open Settings, then Notifications, then Berthlark.';
const IOS_SETTINGS_URL = 'app-settings:';

const BLUETOOTH_HINT = 'Enable Bluetooth & grant permission, then retry.';
const NO_SHELLY_DEVICES =
  'No Shelly devices found. Make sure the device is powered, nearby, and that you granted the Bluetooth permission.';
const NOTIFICATIONS_OFF =
  "Notifications are turned off for Berthlark on this device, so alerts won't appear here. Any other device you're signed in on is unaffected.";
const NOTIFICATIONS_BACK_ON = "Turn notifications back on for Berthlark in your device's settings.";

function withHint(text: string, hint: string, ios: boolean): string {
  return ios ? `${text} ${hint}` : text;
}

/** Running as the phone app on iOS: never, in this program. */
export function isIosApp(): boolean {
  return false;
}

export function withIosLocalNetworkHint(text: string, ios = isIosApp()): string {
  return withHint(text, IOS_LOCAL_NETWORK, ios);
}

export function withIosLocationHint(text: string, ios = isIosApp()): string {
  return withHint(text, IOS_LOCATION, ios);
}

export function bluetoothPermissionHint(ios = isIosApp()): string {
  return withHint(BLUETOOTH_HINT, IOS_BLUETOOTH, ios);
}

export function noShellyDevicesFoundText(ios = isIosApp()): string {
  return withHint(NO_SHELLY_DEVICES, IOS_BLUETOOTH, ios);
}

export function notificationsOffText(ios = isIosApp()): string {
  return withHint(`${NOTIFICATIONS_OFF} ${NOTIFICATIONS_BACK_ON}`, IOS_NOTIFICATIONS, ios);
}

export function canOpenIosSettings(): boolean {
  return isIosApp();
}

/** Opens the phone's settings page for this app; does nothing outside the iOS app. */
export function openIosSettings(): void {
  if (canOpenIosSettings()) window.location.href = IOS_SETTINGS_URL;
}
