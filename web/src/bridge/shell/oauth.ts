// OAuth redirect capture: a loopback listener that reports the address the browser is sent back
// to after a sign-in, as the event `oauth://url`.
import { shellInvoke } from './ipc';

export const REDIRECT_EVENT = 'oauth://url';

export interface OAuthConfig {
  /** Tried in order; the first that binds on 127.0.0.1 is used. */
  ports: number[];
  /** The text the loopback page shows in the browser. */
  response: string;
}

/** Resolves the port listened on. */
export function start(config: OAuthConfig): Promise<number> {
  return shellInvoke<number>('plugin:oauth|start', { config });
}

/** Stops the listener on `port` (one it does not hold is no error). */
export async function cancel(port: number): Promise<void> {
  await shellInvoke<null>('plugin:oauth|cancel', { port });
}
