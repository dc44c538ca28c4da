// The shared demo login: one account anyone may open from the sign-in screen. Its address and
// password are build settings; the password is published with the program on purpose, which is
// why it can never be reset from here.
import { demoLogin } from '../bridge/deployment';
import { signInWithPassword } from '../core/auth';
import { demoLoginErrorText } from './texts';

export const DEMO_VEHICLE_ID = 'demo-vehicle';
export const DEMO_PHONE = '+12025550100';
export const DEMO_EMAIL = demoLogin.email;

function normalized(address: string | null | undefined): string {
  return (address ?? '').trim().toLowerCase();
}

/** The demo login's domain (what follows its "@"). */
export function demoDomain(): string {
  const email = normalized(DEMO_EMAIL);
  return email.slice(email.lastIndexOf('@') + 1);
}

export function isDemoEmail(address: string | null | undefined): boolean {
  const email = normalized(address);
  return email !== '' && email === normalized(DEMO_EMAIL);
}

/** Any address at the demo login's domain (demo accounts need no e-mail confirmation). */
export function isDemoDomainEmail(address: string | null | undefined): boolean {
  const domain = demoDomain();
  return domain !== '' && (address ?? '').toLowerCase().endsWith(`@${domain}`);
}

/** True when the page's query has `demo` = "1". */
export function isDemoLink(search: string = window.location.search): boolean {
  return new URLSearchParams(search).get('demo') === '1';
}

export interface DemoCredentials {
  email: string;
  password: string;
}

/**
 * Signs in with the demo login. Resolves null on success, else the text to show. A build
 * without the demo password fails the way a refused password does, without a request.
 */
export async function openDemo(credentials: DemoCredentials = demoLogin): Promise<string | null> {
  try {
    if (!credentials.password) {
      throw Object.assign(new Error('no demo password in this build'), {
        code: 'auth/invalid-credential',
      });
    }
    await signInWithPassword(credentials.email, credentials.password);
    return null;
  } catch (e) {
    return demoLoginErrorText(e);
  }
}

/** The address without its `demo` parameter (path, other parameters and fragment kept). */
export function withoutDemoParam(href: string): string {
  const url = new URL(href);
  url.searchParams.delete('demo');
  return `${url.pathname}${url.search}${url.hash}`;
}

let demoLinkHandled = false;

/**
 * For a page opened with the demo link, once the sign-in state is known: removes `demo` from
 * the address bar and, when nobody is signed in, opens the demo. At most once per page load.
 * Resolves the demo's failure text, or null.
 */
export async function handleDemoLink(
  signedIn: boolean,
  open: () => Promise<string | null> = () => openDemo(),
): Promise<string | null> {
  if (demoLinkHandled || !isDemoLink()) return null;
  demoLinkHandled = true;
  window.history.replaceState(window.history.state, '', withoutDemoParam(window.location.href));
  return signedIn ? null : open();
}

/** Lets a test load the page again. */
export function resetDemoLinkForTests(): void {
  demoLinkHandled = false;
}
