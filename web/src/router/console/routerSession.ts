// The console's session wrapper: every router action signs in anew through the driver (the
// GL.iNet session cache makes that cheap) and runs on that session, one action at a time.
import { nativeErrorText } from '../../bridge/nativeErrors';
import { getRouterCredentials, isAuthFailure } from '../../core/vehicleSecretsClient';
import type { DeviceRecord } from '../../core/VehicleManager';
import type { RouterMessage } from '../lanSection';
import { PASSWORD_NEEDED_TEXT } from '../RouterPasswordPrompt';
import type { RouterDriver, RouterSession } from '../routerDrivers';
import type { RouterDevice } from '../routerTypes';

export const NO_DRIVER_TEXT = 'No driver for this vendor yet.';
export const UNREACHABLE_TEXT = 'The router could not be reached.';

export interface RouterSessionContext {
  router: DeviceRecord;
  driver: RouterDriver | undefined;
  /** Whether an action is running; a second one is not started while it is. */
  isBusy(): boolean;
  setBusy(on: boolean): void;
  setMessage(message: RouterMessage | null): void;
  openPrompt(): void;
  /** False once the console unmounted or shows another router: then nothing more is shown. */
  live(): boolean;
}

/** The fields of a router record that a driver's `login` reads. */
export function routerDeviceOf(router: DeviceRecord): RouterDevice {
  const text = (v: unknown) => (typeof v === 'string' ? v : undefined);
  const port = router.netPort;
  return {
    id: router.id,
    netVendor: text(router.netVendor),
    netHost: text(router.netHost),
    netPort: typeof port === 'number' || typeof port === 'string' ? port : null,
  };
}

/** A failure's text, or the fallback when it has none. */
export function failureText(e: unknown, fallback: string): string {
  const text = e === undefined || e === null ? '' : nativeErrorText(e).trim();
  return text === '' ? fallback : text;
}

/**
 * Signs in with the stored credentials and runs `operation` on the session. Gives its result, or
 * undefined once the failure (or the missing password) is on the message line.
 */
export async function withRouterSession<T>(
  ctx: RouterSessionContext,
  operation: (session: RouterSession) => Promise<T>,
): Promise<T | undefined> {
  const { driver } = ctx;
  if (!driver) {
    ctx.setMessage({ text: NO_DRIVER_TEXT, ok: false });
    return undefined;
  }
  if (ctx.isBusy()) return undefined;
  ctx.setBusy(true);
  ctx.setMessage(null);
  try {
    const creds = await getRouterCredentials(ctx.router.id);
    if (!ctx.live()) return undefined;
    if (typeof creds.password !== 'string' || creds.password === '') {
      ctx.openPrompt();
      ctx.setMessage({ text: PASSWORD_NEEDED_TEXT, ok: false });
      return undefined;
    }
    const session = await driver.login(routerDeviceOf(ctx.router), {
      ...creds,
      password: creds.password,
    });
    if (!ctx.live()) return undefined;
    const result = await operation(session);
    return ctx.live() ? result : undefined;
  } catch (e) {
    if (!ctx.live()) return undefined;
    const text = failureText(e, UNREACHABLE_TEXT);
    ctx.setMessage({ text, ok: false });
    if (isAuthFailure(text)) ctx.openPrompt();
    return undefined;
  } finally {
    // The console's own state: after it unmounted there is nothing to switch off.
    if (ctx.live()) ctx.setBusy(false);
  }
}
