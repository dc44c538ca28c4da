// The protected secret store: the platform's keyring, reached through the shell. Keys are 1 to
// 256 characters of [A-Za-z0-9_.:-]; values are any text. Each call rejects with the shell's
// text when the store cannot be reached.
import { shellInvoke } from './ipc';

/** Every stored secret, key to value. */
export function getAll(): Promise<Record<string, string>> {
  return shellInvoke<Record<string, string>>('plugin:secrets|get_all');
}

/** Stores `value` under `key`, replacing what was there. */
export async function set(key: string, value: string): Promise<void> {
  await shellInvoke<null>('plugin:secrets|set', { key, value });
}

/** Removes `key`; an absent key is fine. */
export async function remove(key: string): Promise<void> {
  await shellInvoke<null>('plugin:secrets|remove', { key });
}

/** Removes every secret of this program. */
export async function clear(): Promise<void> {
  await shellInvoke<null>('plugin:secrets|clear');
}
