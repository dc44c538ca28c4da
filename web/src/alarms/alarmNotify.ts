// The desktop notification of an alarm: the shell's notification plug-in inside the desktop
// program, the page's Notification API in a plain browser. Permission is asked for when it
// is not yet granted. Failures go to the console and never reach the alarm's caller.
import { isNativeShell } from '../bridge/linktapHttp';
import { isPermissionGranted, requestPermission, sendNotification } from '../bridge/notifications';

async function notifyInShell(title: string, body: string): Promise<void> {
  let granted = await isPermissionGranted();
  if (!granted) granted = (await requestPermission()) === 'granted';
  if (granted) await sendNotification({ title, body });
}

async function notifyInBrowser(title: string, body: string): Promise<void> {
  // Looked up at each call: a page may gain the API (or lose it) after load.
  const Api = window.Notification;
  if (typeof Api !== 'function') return;
  let permission = Api.permission;
  if (permission !== 'granted') permission = await Api.requestPermission();
  if (permission === 'granted') new Api(title, { body });
}

/** Sends one notification with `title` and `body`; resolves once done, never rejects. */
export async function sendAlarmNotification(title: string, body: string): Promise<void> {
  try {
    if (isNativeShell()) await notifyInShell(title, body);
    else await notifyInBrowser(title, body);
  } catch (e) {
    console.error('The alarm notification could not be sent:', e);
  }
}
