// Ending and restarting the program.
import { shellInvoke } from './ipc';

/** Ends the program with `code` (0 to 255; 0 when absent). */
export async function exit(code?: number): Promise<void> {
  await shellInvoke<null>('plugin:process|exit', code === undefined ? {} : { code });
}

/** Starts a fresh copy of the program and ends this one. */
export async function relaunch(): Promise<void> {
  await shellInvoke<null>('plugin:process|restart');
}
