// The system opener: hands a link to the program the desktop has for it.
import { shellInvoke } from './ipc';

/** `app` names the program to use; it is sent only when given. */
export async function open(path: string, app?: string): Promise<void> {
  await shellInvoke<null>('plugin:opener|open', app === undefined ? { path } : { path, with: app });
}
