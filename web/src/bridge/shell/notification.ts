// Desktop notifications.
import { shellInvoke } from './ipc';

export type NotificationPermission = 'granted' | 'denied' | 'default';

export interface NotificationOptions {
  title: string;
  body: string;
}

export function isPermissionGranted(): Promise<boolean> {
  return shellInvoke<boolean>('plugin:notification|is_permission_granted');
}

export function requestPermission(): Promise<NotificationPermission> {
  return shellInvoke<NotificationPermission>('plugin:notification|request_permission');
}

export async function sendNotification({ title, body }: NotificationOptions): Promise<void> {
  await shellInvoke<null>('plugin:notification|notify', { title, body });
}
