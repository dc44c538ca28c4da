// Puts the router agent on a travel router through the native installer (SSH). The answer is
// the installer's sentence, which says whether the agent runs and how the router is managed.
import { invokeNative, isNativeShell } from '../bridge/linktapHttp';

export type AgentInstallResult = { ok: true; message: string } | { ok: false; error: string };

const NEEDS_DESKTOP = 'Installing on the router needs the desktop app.';
const NO_HOST = 'This router has no saved address.';
const NO_PASSWORD = "The router's admin password is needed to install.";
const FAILED = 'The install failed.';

// A command rejects with its text; anything else thrown shows its message.
function failureText(e: unknown): string {
  if (typeof e === 'string') return e || FAILED;
  if (e instanceof Error && e.message) return e.message;
  return FAILED;
}

/** Installs the agent with the configuration text on the router at `host` (SSH port `port`, 22 when absent). */
export async function installAgentOnRouter(
  host: string,
  password: string,
  config: string,
  port?: number,
): Promise<AgentInstallResult> {
  if (!isNativeShell()) return { ok: false, error: NEEDS_DESKTOP };
  if (!host) return { ok: false, error: NO_HOST };
  if (!password) return { ok: false, error: NO_PASSWORD };
  try {
    const args: Record<string, unknown> = { host, password, config };
    if (port !== undefined) args.port = port;
    const message = await invokeNative<string>('install_router_agent', args);
    return { ok: true, message: String(message) };
  } catch (e) {
    return { ok: false, error: failureText(e) };
  }
}
