// The build target and the texts that features show when a browser build meets a LAN-only path.
import { BUILD_TARGET, type BuildTarget } from './target';

export type { BuildTarget };

export const LOCAL_NETWORK_BROWSER_TEXT =
  "Direct connections to devices on your local network are only available in the desktop and mobile apps — a browser can't reach them. This vehicle runs through the cloud here.";

export const COMMAND_FALLBACK_BROWSER_TEXT =
  "The cloud couldn't deliver that command, and a browser can't reach the gateway on your local network to send it directly. Try again in a moment, or use the desktop or mobile app.";

export function getBuildTarget(): BuildTarget {
  return BUILD_TARGET;
}

export function isNativeBuild(): boolean {
  return BUILD_TARGET === 'native';
}

/** Only the native build can reach devices on the local network. */
export function canReachLocalNetwork(): boolean {
  return BUILD_TARGET === 'native';
}
