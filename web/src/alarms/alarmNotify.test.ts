import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupFakeShell } from '../bridge/testing/fakeShell';
import {
  answerNotifications,
  installPageNotifications,
  notificationCalls,
  NOTIFY,
  type NotificationStory,
} from '../test/fakeNotifications';
import { sendAlarmNotification } from './alarmNotify';

const TITLE = 'CRITICAL';
const BODY = 'Flood Sensor Triggered! Instantly closing the valve.';

let consoleError: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('inside the shell', () => {
  const shell = setupFakeShell();

  it.each<[NotificationStory, string[], number]>([
    ['granted', ['is_permission_granted', 'notify'], 0],
    ['ask-granted', ['is_permission_granted', 'request_permission', 'notify'], 0],
    ['denied', ['is_permission_granted', 'request_permission'], 0],
    ['rejecting', ['is_permission_granted'], 1],
  ])('%s: calls %j and writes %i console errors', async (story, calls, errors) => {
    answerNotifications(shell, story);
    await expect(sendAlarmNotification(TITLE, BODY)).resolves.toBeUndefined();
    expect(notificationCalls(shell)).toEqual(calls);
    expect(consoleError).toHaveBeenCalledTimes(errors);
    if (calls.includes('notify'))
      expect(shell.callsOf(NOTIFY)).toEqual([{ title: TITLE, body: BODY }]);
  });

  it('a notify that fails goes to the console only', async () => {
    answerNotifications(shell, 'granted');
    shell.answer(NOTIFY, () => {
      throw 'the notification server went away';
    });
    await expect(sendAlarmNotification(TITLE, BODY)).resolves.toBeUndefined();
    expect(consoleError).toHaveBeenCalledTimes(1);
  });

  it('uses the shell even where the page has a Notification API', async () => {
    answerNotifications(shell, 'granted');
    const { page, uninstall } = installPageNotifications('granted');
    try {
      await sendAlarmNotification(TITLE, BODY);
      expect(page.shown).toEqual([]);
      expect(shell.callsOf(NOTIFY)).toHaveLength(1);
    } finally {
      uninstall();
    }
  });
});

describe('in a plain browser', () => {
  setupFakeShell({ ipc: false, flag: false });

  it.each<[NotificationPermission, NotificationPermission, number, number]>([
    ['granted', 'granted', 0, 1],
    ['default', 'granted', 1, 1],
    ['default', 'denied', 1, 0],
    ['denied', 'denied', 1, 0],
  ])(
    'permission %s, answering %s: %i requests, %i shown',
    async (start, answer, requests, shown) => {
      const { page, uninstall } = installPageNotifications(start, answer);
      try {
        await sendAlarmNotification(TITLE, BODY);
        expect(page.requests).toBe(requests);
        expect(page.shown).toEqual(shown ? [{ title: TITLE, body: BODY }] : []);
        expect(consoleError).not.toHaveBeenCalled();
      } finally {
        uninstall();
      }
    },
  );

  it('without a Notification API does nothing and throws nothing', async () => {
    await expect(sendAlarmNotification(TITLE, BODY)).resolves.toBeUndefined();
    expect(consoleError).not.toHaveBeenCalled();
  });
});
