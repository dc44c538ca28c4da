// What the shell injects into the app page, and the test channel of --e2e runs.
interface BerthlarkEvent {
  event: string;
  id: number;
  payload: unknown;
}

interface BerthlarkIpc {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (e: BerthlarkEvent) => void): Promise<() => void>;
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface Window {
  __BERTHLARK_IPC__?: BerthlarkIpc;
  __BERTHLARK_SHELL__?: boolean;
  webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
}
