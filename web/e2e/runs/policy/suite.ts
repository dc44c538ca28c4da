// Serving and the page's policy in the real program: headers, exact lookup, script hashes,
// refused inline script and plain-http fetch, navigation, new windows and permissions.
import { args, equal, ok, present, rejection, same, sleep, test, until } from '../../harness';

interface Args {
  policy: string; // the generated header, as the program builds it
  scripts: { path: string; sha256: string }[]; // every .js of the packed build, hex digest
  omittedPort: number; // a loopback port with a logging listener that the policy leaves out
  navigationPort: number; // another such port, the target of the navigation attempts
}

const a = args<Args>();

function essence(contentType: string | null): string {
  return (contentType ?? '').split(';')[0]?.trim() ?? '';
}

function directive(policy: string, name: string): string[] {
  const d = policy
    .split(';')
    .map((s) => s.trim().split(/\s+/))
    .find((parts) => parts[0] === name);
  return d ? d.slice(1) : [];
}

async function sha256(bytes: ArrayBuffer): Promise<{ hex: string; base64: string }> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  const hex = Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('');
  return { hex, base64: btoa(String.fromCharCode(...digest)) };
}

test('/index.html carries the generated policy and its type', async () => {
  const r = await fetch('/index.html');
  equal(r.status, 200, 'status');
  equal(r.headers.get('content-security-policy'), a.policy, 'Content-Security-Policy');
  equal(essence(r.headers.get('content-type')), 'text/html', 'Content-Type');
  equal(window.location.href, 'berthlark://localhost/index.html', 'page address');
});

test('every script of the build is served whole as text/javascript, its hash in script-src', async () => {
  ok(a.scripts.length > 0, 'the build has no script');
  const scriptSrc = directive(a.policy, 'script-src');
  for (const s of a.scripts) {
    const r = await fetch(s.path);
    equal(r.status, 200, `${s.path} status`);
    equal(essence(r.headers.get('content-type')), 'text/javascript', `${s.path} type`);
    equal(r.headers.get('content-security-policy'), a.policy, `${s.path} policy`);
    const digest = await sha256(await r.arrayBuffer());
    equal(digest.hex, s.sha256, `${s.path} SHA-256`);
    ok(scriptSrc.includes(`'sha256-${digest.base64}'`), `script-src lacks the hash of ${s.path}`);
  }
});

test('"/" and "/index.html?view=crew" give the entry page', async () => {
  const entry = await (await fetch('/index.html')).text();
  ok(entry.includes('<div id="root">'), 'the entry page has no root');
  for (const path of ['/', '/index.html?view=crew', '/index.html#settings']) {
    const r = await fetch(path);
    equal(r.status, 200, `${path} status`);
    equal(await r.text(), entry, `${path} body`);
  }
});

test('a path outside the table is a real 404 with the policy', async () => {
  for (const path of [
    '/no-such-file.js',
    '/INDEX.HTML',
    '/assets/',
    '/index.html/',
    '/./index.html.br',
  ]) {
    const r = await fetch(path);
    equal(r.status, 404, `${path} status`);
    equal(r.headers.get('content-security-policy'), a.policy, `${path} policy`);
  }
});

test('an inserted inline script is refused and has no effect', async () => {
  const violations: SecurityPolicyViolationEvent[] = [];
  const seen = (e: SecurityPolicyViolationEvent) => violations.push(e);
  document.addEventListener('securitypolicyviolation', seen);
  try {
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true;';
    document.head.append(s);
    await until(() => violations.length > 0, 'a securitypolicyviolation');
  } finally {
    document.removeEventListener('securitypolicyviolation', seen);
  }
  equal((window as { __inlineRan?: unknown }).__inlineRan, undefined, 'inline script effect');
  const directiveName = present(violations[0], 'the violation').effectiveDirective;
  ok(directiveName.startsWith('script-src'), `violated ${directiveName}`);
});

test('eval is refused', () => {
  let ran = false;
  try {
    (0, eval)('1');
    ran = true;
  } catch (e) {
    ok(e instanceof EvalError, `expected an EvalError, got ${String(e)}`);
  }
  equal(ran, false, 'eval ran');
});

test('a fetch to a loopback port the policy omits is refused', async () => {
  ok(!a.policy.includes(`:${a.omittedPort}`), 'the policy lists the port');
  const e = await rejection(fetch(`http://127.0.0.1:${a.omittedPort}/probe`), 'fetch');
  ok(e instanceof TypeError, `expected a TypeError, got ${String(e)}`);
});

test('the page cannot navigate off its origin', async () => {
  const start = window.location.href;
  for (const url of [
    `http://127.0.0.1:${a.navigationPort}/navigate`,
    'berthlark://other/index.html',
    'file:///etc/passwd',
    'data:text/html,<h1>x</h1>',
  ]) {
    window.location.href = url;
    await sleep(300);
    equal(window.location.href, start, `after navigating to ${url}`);
  }
  const link = document.createElement('a');
  link.href = `http://127.0.0.1:${a.navigationPort}/link`;
  document.body.append(link);
  link.click();
  link.remove();
  await sleep(300);
  equal(window.location.href, start, 'after a link click');
});

test('new windows are refused', async () => {
  equal(window.open('/index.html'), null, 'window.open of the app page');
  equal(window.open(`http://127.0.0.1:${a.navigationPort}/popup`), null, 'window.open elsewhere');
  const link = document.createElement('a');
  link.href = '/index.html?popup=1';
  link.target = '_blank';
  document.body.append(link);
  link.click();
  link.remove();
  await sleep(300);
  equal(window.location.href, 'berthlark://localhost/index.html', 'page address');
});

test('permission requests are denied', async () => {
  const geo = await new Promise<number>((resolve) =>
    navigator.geolocation.getCurrentPosition(
      () => resolve(0),
      (err) => resolve(err.code),
    ),
  );
  equal(geo, 1, 'geolocation error code (PERMISSION_DENIED)');
  equal(await Notification.requestPermission(), 'denied', 'notification permission');
  const state = await navigator.permissions.query({ name: 'geolocation' });
  equal(state.state, 'denied', 'geolocation permission state');
});

test('sound may start without a user gesture', async () => {
  const audio = new AudioContext();
  await Promise.race([audio.resume(), sleep(3000)]);
  equal(audio.state, 'running', 'AudioContext state');
  await audio.close();
});

test('the page is a secure context with the platform crypto', () => {
  equal(window.isSecureContext, true, 'isSecureContext');
  same(typeof crypto.randomUUID(), 'string', 'randomUUID');
});
