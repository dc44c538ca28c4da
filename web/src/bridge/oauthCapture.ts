// What the sign-in code uses of the shell's OAuth redirect capture: start and stop a loopback
// listener, and hear the redirect addresses it receives.
import { listenNative, type Unlisten } from './linktapHttp';
import * as shellOAuth from './shell/oauth';

export type { OAuthConfig } from './shell/oauth';

export function start(config: shellOAuth.OAuthConfig): Promise<number> {
  return shellOAuth.start(config);
}

export function cancel(port: number): Promise<void> {
  return shellOAuth.cancel(port);
}

/** Calls `handler` with each redirect address; resolves the unsubscribe function. */
export function onRedirect(handler: (url: string) => void): Promise<Unlisten> {
  return listenNative<unknown>(shellOAuth.REDIRECT_EVENT, (event) => {
    if (typeof event.payload === 'string') handler(event.payload);
  });
}
