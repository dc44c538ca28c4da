// OS information: the shell answers the processor architecture and nothing else.
import { shellInvoke } from './ipc';

/** "x86_64" or "aarch64". */
export function arch(): Promise<string> {
  return shellInvoke<string>('plugin:os|arch');
}
