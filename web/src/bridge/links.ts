// Opening links outside the app: the system browser or mail program in the shell, a new tab
// in a browser.
import { isNativeShell } from './linktapHttp';

type ShellOpener = typeof import('./shell/opener');
let shellOpener: Promise<ShellOpener> | null = null;

/** Asks the system opener to open `path`; `app` (the program to use) is sent only when given. */
export async function openExternal(path: string, app?: string): Promise<void> {
  shellOpener ??= import('./shell/opener');
  const { open } = await shellOpener;
  await (app === undefined ? open(path) : open(path, app));
}

/** Never fails visibly: when the system opener refuses, the link opens in a new tab. */
export function openLink(url: string): void {
  if (isNativeShell()) {
    openExternal(url).catch(() => {
      window.open(url, '_blank');
    });
  } else {
    window.open(url, '_blank', 'noopener');
  }
}
