// Answers of the fake shell's notification plug-in, one per permission story, and a
// stand-in for the page's Notification API. The shell records every call (shell.callsOf).
import type { FakeShell } from '../bridge/testing/fakeShell';
import { failWith } from '../bridge/testing/fakeShell';

export type NotificationStory = 'granted' | 'ask-granted' | 'denied' | 'rejecting';

export const NOTIFY = 'plugin:notification|notify';
export const IS_GRANTED = 'plugin:notification|is_permission_granted';
export const REQUEST = 'plugin:notification|request_permission';

export function answerNotifications(shell: FakeShell, story: NotificationStory): void {
  if (story === 'rejecting') {
    const refused = failWith('notification service unavailable');
    shell.answers({ [IS_GRANTED]: refused, [REQUEST]: refused, [NOTIFY]: refused });
    return;
  }
  shell.answers({
    [IS_GRANTED]: story === 'granted',
    [REQUEST]: story === 'denied' ? 'denied' : 'granted',
    [NOTIFY]: null,
  });
}

/** The shell's notification calls, in order, by their short names. */
export function notificationCalls(shell: FakeShell): string[] {
  return shell.calls
    .filter((c) => c.cmd.startsWith('plugin:notification|'))
    .map((c) => c.cmd.slice('plugin:notification|'.length));
}

export interface PageNotifications {
  shown: { title: string; body: string | undefined }[];
  requests: number;
  permission: NotificationPermission;
  /** What a request answers. */
  answer: NotificationPermission;
}

/** Installs a Notification class on the window; returns its record and the uninstaller. */
export function installPageNotifications(
  permission: NotificationPermission,
  answer: NotificationPermission = permission,
): { page: PageNotifications; uninstall(): void } {
  const page: PageNotifications = { shown: [], requests: 0, permission, answer };
  // A constructor with the API's two statics, as the page sees window.Notification.
  const FakeNotification = function (this: unknown, title: string, options?: NotificationOptions) {
    if (page.permission !== 'granted') throw new TypeError('Notification permission not granted');
    page.shown.push({ title, body: options?.body });
  } as unknown as {
    permission: NotificationPermission;
    requestPermission(): Promise<NotificationPermission>;
  };
  Object.defineProperty(FakeNotification, 'permission', { get: () => page.permission });
  FakeNotification.requestPermission = async () => {
    page.requests += 1;
    page.permission = page.answer;
    return page.answer;
  };
  const saved = Object.getOwnPropertyDescriptor(window, 'Notification');
  Object.defineProperty(window, 'Notification', {
    value: FakeNotification,
    configurable: true,
    writable: true,
  });
  return {
    page,
    uninstall() {
      if (saved) Object.defineProperty(window, 'Notification', saved);
      else Reflect.deleteProperty(window, 'Notification');
    },
  };
}
