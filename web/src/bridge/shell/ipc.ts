// The shell's injected IPC object. It is read where it is used, never at module load, so a
// page that starts before (or without) the shell sees the state of the moment.

/** What a native event handler receives. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type ShellUnlisten = () => void | Promise<void>;

export interface ShellIpc {
  /** Resolves the command's JSON value; rejects with its error text (a plain string). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (event: ShellEvent) => void): Promise<ShellUnlisten>;
}

// The two globals the shell injects. Read through this view rather than a global declaration,
// so nothing outside the bridge sees them typed.
interface ShellWindow {
  readonly __BERTHLARK_IPC__?: ShellIpc;
  readonly __BERTHLARK_SHELL__?: boolean;
}

function shellWindow(): ShellWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as ShellWindow);
}

export const SHELL_UNAVAILABLE_TEXT = "The native shell's API is not available.";

export function shellIpc(): ShellIpc | undefined {
  return shellWindow()?.__BERTHLARK_IPC__ ?? undefined;
}

export function shellFlag(): boolean {
  return Boolean(shellWindow()?.__BERTHLARK_SHELL__);
}

/** Invokes a shell command; without the shell it rejects with an Error, calling nothing. */
export function shellInvoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const ipc = shellIpc();
  if (!ipc) return Promise.reject(new Error(SHELL_UNAVAILABLE_TEXT));
  try {
    return ipc.invoke(cmd, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}
