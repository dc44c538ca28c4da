#!/usr/bin/env node
// Turns the program's configuration data into code:
//   native/core/config/app.json    identity, window, icons, grants
//   config/<deployment>.json       policy sources by directive, cloud and Firebase settings,
//                                  updater endpoint and key, the hub release's download base
//                                  and publisher, downloads page, place search and product site
// into the C++ tables behind core/config/config.hpp and the front end's
// web/src/bridge/deployment.ts. Every deployment is checked on every run, so a production
// description that would weaken the policy or carry a malformed update or hub key fails any build.
//
// Usage: gen-config.mjs [--app FILE] [--config-dir DIR] [--deployment NAME]
//                       [--cpp-out FILE] [--ts-out FILE] [--update-key-dir DIR]
// The deployment defaults to $BERTHLARK_DEPLOYMENT, else "local". Without an output option
// the files are only checked. Exit status 1 with one "gen-config: ..." line per problem.

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { basename, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');

const DIRECTIVES = [
  'default-src',
  'img-src',
  'style-src',
  'script-src',
  'font-src',
  'connect-src',
  'frame-src',
  'worker-src',
];
const GRANT_GROUPS = [
  'app',
  'event',
  'http',
  'image',
  'menu',
  'notification',
  'oauth',
  'os',
  'path',
  'process',
  'resources',
  'opener',
  'secrets',
  'tray',
  'updater',
  'webview',
  'window',
];
const GRANT_COUNT = 127;
// The shell's own scheme: the page's origin and its IPC channel.
const SHELL_SOURCES = new Set(['berthlark:', 'berthlark://localhost']);
// The only deployment that may point the page at plain-http stand-ins on loopback.
const LOOPBACK_DEPLOYMENT = 'local';
const FIREBASE_FIELDS = [
  'apiKey',
  'authDomain',
  'projectId',
  'storageBucket',
  'messagingSenderId',
  'appId',
];

class ConfigError extends Error {}

function parseArgs(argv) {
  const opts = {
    app: join(repoRoot, 'native/core/config/app.json'),
    configDir: join(repoRoot, 'config'),
    deployment: process.env.BERTHLARK_DEPLOYMENT || 'local',
    cppOut: null,
    tsOut: null,
    updateKeyDir: join(process.env.BL_BUILD_DIR || join(repoRoot, 'build/native'), 'update-key'),
  };
  const keys = {
    '--app': 'app',
    '--config-dir': 'configDir',
    '--deployment': 'deployment',
    '--cpp-out': 'cppOut',
    '--ts-out': 'tsOut',
    '--update-key-dir': 'updateKeyDir',
  };
  for (let i = 0; i < argv.length; i += 2) {
    const key = keys[argv[i]];
    if (!key || i + 1 >= argv.length) {
      throw new ConfigError(`usage: gen-config.mjs ${Object.keys(keys).join(' X ')} X`);
    }
    opts[key] = argv[i + 1];
  }
  return opts;
}

function readJson(file) {
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch (err) {
    throw new ConfigError(`${file}: cannot read (${err.code ?? err.message})`);
  }
  try {
    return JSON.parse(text);
  } catch (err) {
    throw new ConfigError(`${file}: not valid JSON (${err.message})`);
  }
}

// --- checks -------------------------------------------------------------------------------

function isText(v) {
  return typeof v === 'string' && v.length > 0;
}

function httpsUrl(v) {
  if (!isText(v)) return null;
  try {
    const url = new URL(v);
    return url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

function isLoopbackHost(host) {
  const h = host.toLowerCase().replace(/^\[|\]$/g, '');
  return h === 'localhost' || h.endsWith('.localhost') || /^127\./.test(h) || h === '::1' || h === '0.0.0.0';
}

// A name of the reserved test domain, which only a test's own resolver answers.
function isTestHost(host) {
  const h = host.toLowerCase().replace(/\.$/, '');
  return h === 'test' || h.endsWith('.test');
}

// The host of a source expression such as "https://*.example.com" or "wss://h:443", or null
// for keywords and scheme-only sources.
function sourceHost(src) {
  const m = /^[a-z][a-z0-9+.-]*:\/\/(\[[^\]]*\]|[^/:]*)/i.exec(src);
  return m ? m[1] : null;
}

// An exact origin "http://127.0.0.1:<port>", which is what a stand-in listens on.
function isExactLoopbackHttpOrigin(src) {
  const m = /^http:\/\/127\.0\.0\.1:(\d{1,5})$/.exec(src);
  return m !== null && Number(m[1]) > 0 && Number(m[1]) < 65536;
}

function checkApp(app, where, errors) {
  const fail = (msg) => errors.push(`${where}: ${msg}`);
  for (const key of ['product_name', 'version', 'identifier', 'http_scope', 'dev_server_url']) {
    if (!isText(app[key])) fail(`${key} must be a non-empty text`);
  }
  if (isText(app.version) && !/^\d+\.\d+\.\d+$/.test(app.version)) {
    fail(`version must read x.y.z, not ${JSON.stringify(app.version)}`);
  }
  const w = app.window ?? {};
  for (const key of ['label', 'title', 'url']) {
    if (!isText(w[key])) fail(`window.${key} must be a non-empty text`);
  }
  for (const key of ['width', 'height']) {
    if (!Number.isInteger(w[key]) || w[key] <= 0) fail(`window.${key} must be a positive integer`);
  }
  if (!Array.isArray(app.bundle_icons) || !app.bundle_icons.every(isText)) {
    fail('bundle_icons must be an array of texts');
  }
  const grants = app.grants;
  if (!Array.isArray(grants)) {
    fail('grants must be an array');
    return;
  }
  const seen = new Set();
  const grantForm = new RegExp(`^plugin:(${GRANT_GROUPS.join('|')})\\|[a-z][a-z0-9_]*$`);
  for (const g of grants) {
    if (typeof g !== 'string' || !grantForm.test(g)) {
      fail(`grant ${JSON.stringify(g)} is not plugin:<group>|<command> with a known group`);
    } else if (seen.has(g)) {
      fail(`grant ${g} is listed twice`);
    }
    seen.add(g);
  }
  if (grants.length !== GRANT_COUNT) {
    fail(`grants must list exactly ${GRANT_COUNT} commands, found ${grants.length}`);
  }
}

// A minisign public key as the updater takes it: Base64 of the two-line text
// "untrusted comment: ...\n" + Base64("Ed" + 8-byte key id + 32-byte Ed25519 key) + "\n".
export function pubkeyProblem(pubkey) {
  if (!isText(pubkey)) return 'it is missing';
  const strictBase64 = (s) => {
    if (!/^[A-Za-z0-9+/]+={0,2}$/.test(s) || s.length % 4 !== 0) return null;
    const bytes = Buffer.from(s, 'base64');
    return bytes.toString('base64') === s ? bytes : null;
  };
  const outer = strictBase64(pubkey);
  if (!outer) return 'it is not Base64';
  const text = outer.toString('utf8');
  const lines = text.split('\n');
  if (lines.length !== 3 || lines[2] !== '') {
    return 'its text is not two lines each ending in a line break';
  }
  if (!lines[0].startsWith('untrusted comment: ')) {
    return 'its first line does not begin with "untrusted comment: "';
  }
  const key = strictBase64(lines[1]);
  if (!key) return 'its key line is not Base64';
  if (key.length !== 42) return `its key line holds ${key.length} bytes, not 42`;
  if (key.subarray(0, 2).toString('latin1') !== 'Ed') return 'its key is not an Ed25519 key ("Ed")';
  return null;
}

// The hub release's publisher key on Linux: the Base64 of a raw 32-byte Ed25519 public key,
// which the checksum file's signature is checked against.
export function hubKeyProblem(key) {
  if (!isText(key)) return 'it is missing';
  if (!/^[A-Za-z0-9+/]+={0,2}$/.test(key) || key.length % 4 !== 0) return 'it is not Base64';
  const bytes = Buffer.from(key, 'base64');
  if (bytes.toString('base64') !== key) return 'it is not Base64';
  if (bytes.length !== 32) return `it holds ${bytes.length} bytes, not 32`;
  if (!isCurvePoint(bytes)) return 'it is not a point of the Ed25519 curve';
  return null;
}

// Whether 32 bytes decode as a point of edwards25519 (RFC 8032, 5.1.3): y below p, and
// (y² − 1) / (d·y² + 1) a square, non-zero when the sign bit is set.
function isCurvePoint(bytes) {
  const p = 2n ** 255n - 19n;
  const pow = (b, e) => {
    let r = 1n;
    for (b %= p; e > 0n; e >>= 1n, b = (b * b) % p) if (e & 1n) r = (r * b) % p;
    return r;
  };
  const mod = (a) => ((a % p) + p) % p;
  const d = mod(-121665n * pow(121666n, p - 2n));
  let y = 0n;
  for (let i = 31; i >= 0; i--) y = (y << 8n) | BigInt(bytes[i]);
  const sign = y >> 255n;
  y &= (1n << 255n) - 1n;
  if (y >= p) return false;
  const x2 = mod((y * y - 1n) * pow(d * y * y + 1n, p - 2n));
  if (x2 === 0n) return sign === 0n;
  return pow(x2, (p - 1n) / 2n) === 1n;
}

function checkHub(hub, publicOnly, fail) {
  if (!hub || typeof hub !== 'object' || Array.isArray(hub)) {
    fail('hub must be {download_base, publisher: {linux, macos}}');
    return;
  }
  const base = httpsUrl(hub.download_base);
  if (!base) {
    fail('hub.download_base must be an https URL');
  } else if (hub.download_base.endsWith('/')) {
    fail('hub.download_base must not end in "/" (file names are appended to it)');
  } else if (publicOnly && isLoopbackHost(base.hostname)) {
    fail('hub.download_base must not be a loopback address');
  }
  const publisher = hub.publisher ?? {};
  const problem = hubKeyProblem(publisher.linux);
  if (problem) {
    fail(`hub.publisher.linux must be the Base64 of a 32-byte Ed25519 public key: ${problem}`);
  }
  if (!isText(publisher.macos) || /[\x00-\x1f\x7f]/.test(publisher.macos)) {
    fail('hub.publisher.macos must be the installer signing identity, a text on one line');
  }
}

// The router agent's signed package feed, written into its feed set-up script: an https base
// address (one token of a feed line), the 16-hex-digit fingerprint that names the key file, and
// the public key in the package signer's two-line form, a comment line and the Base64 of "Ed",
// the 8-byte key id (the fingerprint) and a 32-byte Ed25519 key.
export function agentFeedProblems(feed) {
  if (!feed || typeof feed !== 'object' || Array.isArray(feed)) {
    return ['agent_feed must be {url, key_fingerprint, key_body}'];
  }
  const problems = [];
  if (!httpsUrl(feed.url) || !/^[\x21-\x7e]+$/.test(feed.url) || /["'\\`$]/.test(feed.url)) {
    problems.push('agent_feed.url must be an https URL without blanks or quotes');
  }
  const fp = feed.key_fingerprint;
  const fpOk = typeof fp === 'string' && /^[0-9a-f]{16}$/.test(fp);
  if (!fpOk) problems.push('agent_feed.key_fingerprint must be 16 lower-case hex digits');
  const lines = typeof feed.key_body === 'string' ? feed.key_body.split('\n') : [];
  const keyProblem = (() => {
    if (lines.length !== 2) return 'it is not two lines';
    if (!/^untrusted comment: [\x20-\x7e]*$/.test(lines[0]) || /['\\]/.test(lines[0])) {
      return 'its first line is not a comment line ("untrusted comment: ...", without quotes)';
    }
    if (!/^[A-Za-z0-9+/]+={0,2}$/.test(lines[1]) || lines[1].length % 4 !== 0) {
      return 'its key line is not Base64';
    }
    const key = Buffer.from(lines[1], 'base64');
    if (key.toString('base64') !== lines[1]) return 'its key line is not Base64';
    if (key.length !== 42) return `its key line holds ${key.length} bytes, not 42`;
    if (key.subarray(0, 2).toString('latin1') !== 'Ed') return 'its key is not an Ed25519 key ("Ed")';
    if (fpOk && key.subarray(2, 10).toString('hex') !== fp) {
      return 'its key id is not agent_feed.key_fingerprint';
    }
    if (!isCurvePoint(key.subarray(10))) return 'its key is not a point of the Ed25519 curve';
    return null;
  })();
  if (keyProblem) problems.push(`agent_feed.key_body must be a comment line and a Base64 key line: ${keyProblem}`);
  return problems;
}

// Keys that would mean someone put a credential into a file that ships in every build.
const SECRET_KEY = /secret|private|password|passwd|token|seckey/i;

function findSecretKeys(value, path, out) {
  if (Array.isArray(value)) {
    value.forEach((v, i) => findSecretKeys(v, `${path}[${i}]`, out));
  } else if (value && typeof value === 'object') {
    for (const [k, v] of Object.entries(value)) {
      if (SECRET_KEY.test(k)) out.push(`${path}.${k}`);
      findSecretKeys(v, `${path}.${k}`, out);
    }
  }
}

// The map's outside services: origins the map appends its fixed paths to (the street style a
// whole URL). The page fetches them directly, so each origin must be in connect-src; a public
// deployment reaches them over https only, the local one at an exact loopback origin.
const MAP_SERVICES = [
  'street_tiles',
  'street_style',
  'street_glyphs',
  'usgs',
  'ncei',
  'ienc',
  'seamarks',
  'enc_online',
  // The ENC query services: fetched by routedFetch, never by the page, so no connect-src entry.
  'enc_direct',
];
const NOT_PAGE_FETCHED = new Set(['enc_direct']);

export function mapServiceProblems(services, publicOnly, connect) {
  if (!services || typeof services !== 'object' || Array.isArray(services)) {
    return [`map_services must be an object of ${MAP_SERVICES.join(', ')}`];
  }
  const problems = [];
  for (const key of Object.keys(services)) {
    if (!MAP_SERVICES.includes(key)) problems.push(`map_services.${key} is not a map service`);
  }
  for (const key of MAP_SERVICES) {
    const at = `map_services.${key}`;
    const value = services[key];
    let url = null;
    try {
      url = isText(value) ? new URL(value) : null;
    } catch {
      url = null;
    }
    const isStyle = key === 'street_style';
    if (!url || (!isStyle && url.origin !== value) || (isStyle && (url.search || url.hash))) {
      problems.push(`${at} must be ${isStyle ? 'a URL without query' : 'an origin (no path, no trailing "/")'}`);
      continue;
    }
    if (publicOnly) {
      if (url.protocol !== 'https:') problems.push(`${at} must be an https URL`);
      else if (isLoopbackHost(url.hostname)) problems.push(`${at} must not be a loopback address`);
    } else if (url.protocol !== 'https:' && !isExactLoopbackHttpOrigin(url.origin)) {
      problems.push(`${at} must be https or an exact http://127.0.0.1:<port> origin`);
    }
    if (!NOT_PAGE_FETCHED.has(key) && !connect.has(url.origin))
      problems.push(`${at}'s origin ${url.origin} must be in csp.connect-src`);
  }
  return problems;
}

function checkDeployment(dep, name, where, errors) {
  const fail = (msg) => errors.push(`${where}: ${msg}`);
  const publicOnly = name !== LOOPBACK_DEPLOYMENT;
  if (dep.name !== name) fail(`name must be ${JSON.stringify(name)} (the file's name)`);

  const secrets = [];
  findSecretKeys(dep, 'config', secrets);
  for (const p of secrets) fail(`${p}: no secret belongs in config/`);

  const csp = dep.csp;
  if (!csp || typeof csp !== 'object' || Array.isArray(csp)) {
    fail('csp must be an object of directives');
    return;
  }
  const names = Object.keys(csp);
  if (names.join(' ') !== DIRECTIVES.join(' ')) {
    fail(`csp must have the directives ${DIRECTIVES.join(', ')} in this order; has ${names.join(', ')}`);
  }
  for (const directive of names) {
    const sources = csp[directive];
    if (!Array.isArray(sources) || sources.length === 0) {
      fail(`csp.${directive} must be a non-empty array of sources`);
      continue;
    }
    const seen = new Set();
    for (const src of sources) {
      const at = `csp.${directive} source ${JSON.stringify(src)}`;
      // A source is one token of the header: whitespace, ";" or "," would add directives.
      if (typeof src !== 'string' || !/^[\x21-\x7e]+$/.test(src) || /[;,]/.test(src)) {
        fail(`${at} is not a single source expression`);
        continue;
      }
      if (seen.has(src)) fail(`${at} is listed twice`);
      seen.add(src);
      const lower = src.toLowerCase();
      if (SHELL_SOURCES.has(lower)) continue;
      const host = sourceHost(src);
      if (publicOnly) {
        if (lower.startsWith('http:') || lower.startsWith('ws:')) {
          fail(`${at}: a ${name} policy allows no plain http: or ws: source`);
        } else if (/127\.0\.0\.1|localhost|\[::1\]/i.test(src) || (host && isLoopbackHost(host))) {
          fail(`${at}: a ${name} policy allows no loopback source`);
        }
      } else if (lower.startsWith('ws:')) {
        fail(`${at}: no plain ws: source is allowed`);
      } else if (lower.startsWith('http:')) {
        if (directive !== 'connect-src' || !isExactLoopbackHttpOrigin(src)) {
          fail(`${at}: plain http is allowed only as an exact http://127.0.0.1:<port> origin in connect-src`);
        }
      }
    }
  }
  const connect = new Set(Array.isArray(csp['connect-src']) ? csp['connect-src'] : []);

  // The web-font service: its stylesheet link goes into the page at build time, and the
  // policy names its two hosts and no other outside style or font source, so a deployment
  // without one (local, tests) never reaches out for fonts.
  const fonts = dep.web_fonts;
  const outside = (directive) =>
    (Array.isArray(csp[directive]) ? csp[directive] : []).filter((s) => sourceHost(s) !== null);
  let fontHosts = { 'style-src': [], 'font-src': [] };
  if (fonts !== null) {
    const sheet = httpsUrl(fonts?.stylesheet);
    const host = httpsUrl(fonts?.font_host);
    if (!fonts || typeof fonts !== 'object' || !sheet || !host || host.origin !== fonts.font_host) {
      fail('web_fonts must be null or {stylesheet: an https URL, font_host: an https origin}');
    } else {
      fontHosts = { 'style-src': [sheet.origin], 'font-src': [host.origin] };
    }
  }
  for (const [directive, want] of Object.entries(fontHosts)) {
    const have = outside(directive);
    if (have.join(' ') !== want.join(' ')) {
      fail(
        `csp.${directive} must name exactly the web_fonts host${want.length ? ` ${want[0]}` : 's (none)'} ` +
          `as outside source; has ${have.join(', ') || 'none'}`,
      );
    }
  }

  const api = dep.cloud_api_base;
  let apiUrl = null;
  try {
    apiUrl = isText(api) ? new URL(api) : null;
  } catch {
    apiUrl = null;
  }
  if (!apiUrl) {
    fail('cloud_api_base must be a URL');
  } else {
    if (publicOnly && apiUrl.protocol !== 'https:') fail('cloud_api_base must be an https URL');
    if (!connect.has(apiUrl.origin)) fail(`cloud_api_base's origin ${apiUrl.origin} must be in csp.connect-src`);
    if (api.endsWith('/')) fail('cloud_api_base must not end in "/" (paths are appended to it)');
  }

  // The origin the router agent reports to. The router sends its device token there, so it is
  // https, with a host the agent's configuration can carry; only the local deployment may name
  // loopback or a .test host (its stand-in). The page never fetches it, so connect-src stays.
  const agentBase = httpsUrl(dep.agent_cloud_base);
  if (
    !agentBase ||
    agentBase.origin !== dep.agent_cloud_base ||
    !/^https:\/\/[A-Za-z0-9.-]+(:[0-9]{1,5})?$/.test(dep.agent_cloud_base)
  ) {
    fail('agent_cloud_base must be an https origin with a host name or IPv4 address (no path, no trailing "/")');
  } else if (publicOnly && (isLoopbackHost(agentBase.hostname) || isTestHost(agentBase.hostname))) {
    fail('agent_cloud_base must not be a loopback address or a .test name');
  }

  const fb = dep.firebase;
  if (!fb || typeof fb !== 'object') {
    fail('firebase must be the Firebase web configuration object');
  } else {
    for (const key of FIREBASE_FIELDS) {
      if (!isText(fb[key])) fail(`firebase.${key} must be a non-empty text`);
    }
    for (const key of Object.keys(fb)) {
      if (!FIREBASE_FIELDS.includes(key)) fail(`firebase.${key} is not a Firebase web configuration field`);
    }
  }

  const emu = dep.firebase_emulators;
  if (emu !== null && emu !== undefined) {
    if (publicOnly) {
      fail('firebase_emulators must be null outside the local deployment');
    } else {
      for (const key of ['auth', 'firestore']) {
        if (!isExactLoopbackHttpOrigin(emu[key])) {
          fail(`firebase_emulators.${key} must be an http://127.0.0.1:<port> origin`);
        } else if (!connect.has(emu[key])) {
          fail(`firebase_emulators.${key} (${emu[key]}) must be in csp.connect-src`);
        }
      }
    }
  }

  const up = dep.updater ?? {};
  if (typeof up.active !== 'boolean') fail('updater.active must be true or false');
  if (!Array.isArray(up.endpoints) || up.endpoints.length === 0) {
    fail('updater.endpoints must list at least one URL');
  } else {
    for (const e of up.endpoints) {
      if (!httpsUrl(e)) fail(`updater endpoint ${JSON.stringify(e)} must be an https URL`);
      else if (publicOnly && isLoopbackHost(new URL(e).hostname)) {
        fail(`updater endpoint ${e} must not be a loopback address`);
      }
    }
  }
  const problem = pubkeyProblem(up.pubkey);
  if (problem) {
    fail(
      `updater.pubkey must be the Base64 of a minisign public key's two-line text ` +
        `("untrusted comment: ..." and a key line of "Ed", an 8-byte key id and a 32-byte Ed25519 key): ${problem}`,
    );
  }

  checkHub(dep.hub, publicOnly, fail);
  for (const problem of agentFeedProblems(dep.agent_feed)) fail(problem);

  if (!httpsUrl(dep.downloads_page)) fail('downloads_page must be an https URL');
  else if (publicOnly && isLoopbackHost(new URL(dep.downloads_page).hostname)) {
    fail('downloads_page must not be a loopback address');
  }

  // Sign-in settings: Google's OAuth client and authorisation origin, the shared demo login's
  // address (its password never lives here; see demoPassword), the terms and privacy pages.
  if (!isText(dep.google_oauth_client_id) || /\s/.test(dep.google_oauth_client_id)) {
    fail('google_oauth_client_id must be a text without white space');
  }
  const authEndpoint = dep.google_auth_endpoint;
  const authUrl = httpsUrl(authEndpoint);
  const loopbackAuth = !publicOnly && isExactLoopbackHttpOrigin(authEndpoint ?? '');
  if (!loopbackAuth && (!authUrl || authUrl.origin !== authEndpoint)) {
    fail('google_auth_endpoint must be an https origin (no path, no trailing "/")');
  } else if (authUrl && publicOnly && isLoopbackHost(authUrl.hostname)) {
    fail('google_auth_endpoint must not be a loopback address');
  }
  const demo = dep.demo_login;
  if (!demo || typeof demo !== 'object' || !/^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(demo.email ?? '')) {
    fail('demo_login.email must be an e-mail address');
  }
  for (const key of [
    'terms_url',
    'privacy_url',
    'privacy_portal_url',
    'apple_account_site',
    'linktap_app_ios',
    'linktap_app_android',
    'web_map_url',
  ]) {
    if (!httpsUrl(dep[key])) fail(`${key} must be an https URL`);
  }

  for (const problem of mapServiceProblems(dep.map_services, publicOnly, connect)) fail(problem);

  // Place search and the product site it names in its User-Agent: https origins. The page never
  // fetches them itself (the shell's https road carries the search), so connect-src stays as is.
  for (const key of ['place_search_base', 'product_site']) {
    const url = httpsUrl(dep[key]);
    if (!url || url.origin !== dep[key]) {
      fail(`${key} must be an https origin (no path, no trailing "/")`);
    } else if (publicOnly && isLoopbackHost(url.hostname)) {
      fail(`${key} must not be a loopback address`);
    }
  }

  // The Shelly cloud server the settings offer by default: a bare host (and port), reached
  // over https by the page.
  const shelly = dep.shelly_cloud_server;
  if (!isText(shelly) || !/^[A-Za-z0-9.-]+(:[0-9]{1,5})?$/.test(shelly)) {
    fail('shelly_cloud_server must be a host name, with an optional port');
  } else if (publicOnly && isLoopbackHost(shelly.replace(/:[0-9]+$/, ''))) {
    fail('shelly_cloud_server must not be a loopback address');
  }

  // The host public location links name ("https://" + host + "/s/" + token): a bare host (and
  // port). A link handed to someone else must never point at their own computer.
  const shareHost = dep.share_link_host;
  if (!isText(shareHost) || !/^[A-Za-z0-9.-]+(:[0-9]{1,5})?$/.test(shareHost)) {
    fail('share_link_host must be a host name, with an optional port');
  } else if (publicOnly && isLoopbackHost(shareHost.replace(/:[0-9]+$/, ''))) {
    fail('share_link_host must not be a loopback address');
  }

  // The web trip planner that route share links open: only the text of a link (the route rides
  // in its fragment), so it needs no connect-src entry. Handed to others, it never names their
  // own computer.
  const planner = httpsUrl(dep.web_trip_planner_url);
  if (!planner || dep.web_trip_planner_url.endsWith('/')) {
    fail('web_trip_planner_url must be an https URL without a trailing "/"');
  } else if (publicOnly && isLoopbackHost(planner.hostname)) {
    fail('web_trip_planner_url must not be a loopback address');
  }
}

// --- emitters -----------------------------------------------------------------------------

// A C++ string literal of the UTF-8 bytes of `s`: printable ASCII as is, the rest as
// three-digit octal escapes (which cannot run into a following digit).
function cxx(s) {
  let out = '"';
  for (const byte of Buffer.from(s, 'utf8')) {
    if (byte === 0x22 || byte === 0x5c) out += '\\' + String.fromCharCode(byte);
    else if (byte >= 0x20 && byte < 0x7f && byte !== 0x3f) out += String.fromCharCode(byte);
    else out += '\\' + byte.toString(8).padStart(3, '0');
  }
  return out + '"';
}

function cxxList(items, indent) {
  if (items.length === 0) return '{}';
  return `{\n${items.map((s) => `${indent}  ${cxx(s)},`).join('\n')}\n${indent}}`;
}

function firebaseJson(fb) {
  const ordered = {};
  for (const key of FIREBASE_FIELDS) ordered[key] = fb[key];
  return JSON.stringify(ordered);
}

function emitCpp(app, deps, active, sources) {
  const lines = [];
  lines.push(`// Generated by native/tools/gen-config.mjs from ${sources.join(', ')}. Do not edit.`);
  lines.push('#include "config/config.hpp"');
  lines.push('');
  lines.push('namespace berthlark::config {');
  lines.push('');
  lines.push('const AppConfig& app_config() {');
  lines.push('  static const AppConfig config = [] {');
  lines.push('    AppConfig c;');
  lines.push(`    c.product_name = ${cxx(app.product_name)};`);
  lines.push(`    c.version = ${cxx(app.version)};`);
  lines.push(`    c.identifier = ${cxx(app.identifier)};`);
  lines.push(`    c.window.label = ${cxx(app.window.label)};`);
  lines.push(`    c.window.title = ${cxx(app.window.title)};`);
  lines.push(`    c.window.width = ${app.window.width};`);
  lines.push(`    c.window.height = ${app.window.height};`);
  lines.push(`    c.window.url = ${cxx(app.window.url)};`);
  lines.push(`    c.bundle_icons = ${cxxList(app.bundle_icons, '    ')};`);
  lines.push(`    c.grants = ${cxxList(app.grants, '    ')};`);
  lines.push(`    c.http_scope = ${cxx(app.http_scope)};`);
  lines.push(`    c.dev_server_url = ${cxx(app.dev_server_url)};`);
  lines.push('    return c;');
  lines.push('  }();');
  lines.push('  return config;');
  lines.push('}');
  lines.push('');
  lines.push('const std::vector<Deployment>& deployments() {');
  lines.push('  static const std::vector<Deployment> all = [] {');
  lines.push('    std::vector<Deployment> v;');
  for (const dep of deps) {
    lines.push('    {');
    lines.push('      Deployment d;');
    lines.push(`      d.name = ${cxx(dep.name)};`);
    for (const directive of DIRECTIVES) {
      lines.push(`      d.csp.push_back({${cxx(directive)}, ${cxxList(dep.csp[directive], '      ')}});`);
    }
    lines.push(`      d.cloud_api_base = ${cxx(dep.cloud_api_base)};`);
    lines.push(`      d.firebase_web_config_json = ${cxx(firebaseJson(dep.firebase))};`);
    lines.push(`      d.updater_active = ${dep.updater.active ? 'true' : 'false'};`);
    lines.push(`      d.updater_endpoints = ${cxxList(dep.updater.endpoints, '      ')};`);
    lines.push(`      d.updater_pubkey = ${cxx(dep.updater.pubkey)};`);
    lines.push(`      d.hub_download_base = ${cxx(dep.hub.download_base)};`);
    lines.push(`      d.hub_publisher_key = ${cxx(dep.hub.publisher.linux)};`);
    lines.push(`      d.hub_publisher_identity = ${cxx(dep.hub.publisher.macos)};`);
    lines.push(`      d.downloads_page = ${cxx(dep.downloads_page)};`);
    lines.push('      v.push_back(std::move(d));');
    lines.push('    }');
  }
  lines.push('    return v;');
  lines.push('  }();');
  lines.push('  return all;');
  lines.push('}');
  lines.push('');
  lines.push('const Deployment* find_deployment(std::string_view name) {');
  lines.push('  for (const auto& d : deployments()) {');
  lines.push('    if (d.name == name) return &d;');
  lines.push('  }');
  lines.push('  return nullptr;');
  lines.push('}');
  lines.push('');
  lines.push('const Deployment& active_deployment() {');
  lines.push(`  static const Deployment& active = *find_deployment(${cxx(active)});`);
  lines.push('  return active;');
  lines.push('}');
  lines.push('');
  lines.push('}  // namespace berthlark::config');
  return lines.join('\n') + '\n';
}

// The shared demo login's password is published with the program on purpose (anyone may open
// the demo), but it is still no thing for a file in the repository: a release build is given
// it in BERTHLARK_DEMO_PASSWORD; the local deployment takes it from the stand-ins' seed, which
// creates that account. Without either the demo login is simply unavailable.
function demoPassword(dep) {
  const given = process.env.BERTHLARK_DEMO_PASSWORD;
  if (given) return given;
  if (dep.name !== LOOPBACK_DEPLOYMENT) return '';
  const seedFile = join(repoRoot, 'testbed/seed/dev.json');
  if (!existsSync(seedFile)) return '';
  const seed = readJson(seedFile);
  const email = dep.demo_login.email.toLowerCase();
  const account = (seed.accounts ?? []).find((a) => String(a.email).toLowerCase() === email);
  return typeof account?.password === 'string' ? account.password : '';
}

function emitTs(app, dep, source) {
  const fb = {};
  for (const key of FIREBASE_FIELDS) fb[key] = dep.firebase[key];
  const emu = dep.firebase_emulators
    ? (() => {
        const fs = new URL(dep.firebase_emulators.firestore);
        return {
          auth: dep.firebase_emulators.auth,
          firestore: { host: fs.hostname, port: Number(fs.port) },
        };
      })()
    : null;
  const j = (v) => JSON.stringify(v, null, 2);
  return `// Generated by native/tools/gen-config.mjs from ${source}; do not edit.
// Regenerated before every web build and test run, and by the native build.

export interface FirebaseWebConfig {
  apiKey: string;
  authDomain: string;
  projectId: string;
  storageBucket: string;
  messagingSenderId: string;
  appId: string;
}

export interface FirebaseEmulators {
  auth: string;
  firestore: { host: string; port: number };
}

export const deploymentName: string = ${j(dep.name)};
export const appVersion: string = ${j(app.version)};
export const cloudApiBase: string = ${j(dep.cloud_api_base)};
/** The https origin the router agent reports to (its WORKER_URL); routers cannot reach a loopback base. */
export const agentCloudBase: string = ${j(dep.agent_cloud_base)};
export const firebaseWebConfig: FirebaseWebConfig = ${j(fb)};
/** Local stand-ins for Firebase Authentication and Cloud Firestore; null in real deployments. */
export const firebaseEmulators: FirebaseEmulators | null = ${j(emu)};
export const updateEndpoint: string = ${j(dep.updater.endpoints[0])};
export const downloadsPage: string = ${j(dep.downloads_page)};
/** The default Shelly cloud server host (the settings' \`sh_server\`). */
export const shellyCloudServer: string = ${j(dep.shelly_cloud_server)};
/** The host of public location links (a host name, optionally with a port). */
export const shareLinkHost: string = ${j(dep.share_link_host)};
/** The program's Google OAuth client id. */
export const googleOAuthClientId: string = ${j(dep.google_oauth_client_id)};
/** The origin of Google's OAuth 2.0 authorisation endpoint ("/o/oauth2/v2/auth"). */
export const googleAuthEndpoint: string = ${j(dep.google_auth_endpoint)};
/** The shared demo login; an empty password means the demo is not available in this build. */
export const demoLogin: { email: string; password: string } = ${j({
    email: dep.demo_login.email,
    password: demoPassword(dep),
  })};
/** The web-font stylesheet the page links to; null when the deployment uses the fallback fonts. */
export const webFontsStylesheet: string | null = ${j(dep.web_fonts ? dep.web_fonts.stylesheet : null)};
export const termsUrl: string = ${j(dep.terms_url)};
export const privacyUrl: string = ${j(dep.privacy_url)};
/** The maker's account portal (its privacy page), where users manage and export their data. */
export const privacyPortalUrl: string = ${j(dep.privacy_portal_url)};
export const appleAccountSite: string = ${j(dep.apple_account_site)};
/** The valve maker's app in the two app stores (the Add LinkTap wizard links to them). */
export const linktapAppIosUrl: string = ${j(dep.linktap_app_ios)};
export const linktapAppAndroidUrl: string = ${j(dep.linktap_app_android)};
/** The public web map a position opens in; it takes the position as \`q\` ("lat,lon"). */
export const webMapUrl: string = ${j(dep.web_map_url)};
/** The web trip planner route share links open ("/#r=" and the route follow). */
export const webTripPlannerUrl: string = ${j(dep.web_trip_planner_url)};
/** The place-search service's origin; the client appends "/api". */
export const placeSearchBase: string = ${j(dep.place_search_base)};
/** The product's web site, named in the place search's User-Agent. */
export const productSite: string = ${j(dep.product_site)};
/** The map's outside services: origins the map appends its fixed paths to (the style a URL). */
export const mapServices: {
  street_tiles: string;
  street_style: string;
  street_glyphs: string;
  usgs: string;
  ncei: string;
  ienc: string;
  seamarks: string;
  enc_online: string;
  enc_direct: string;
} = ${j(Object.fromEntries(MAP_SERVICES.map((k) => [k, dep.map_services[k]])))};
`;
}

// The front end's copy is left alone when unchanged, so a running dev server does not reload.
function writeIfChanged(file, text) {
  if (existsSync(file) && readFileSync(file, 'utf8') === text) return;
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

// The local deployment trusts the update host stand-in's own pair, made in the build folder the
// first time (testbed/update-host/make-key) and never committed: config/local.json names the
// maker instead of holding a key. Only the loopback deployment may.
const madeKeys = new Map();
function generatedUpdateKey(dep, name, keyDir, where, errors) {
  const key = dep.updater?.pubkey;
  if (!key || typeof key !== 'object' || Array.isArray(key)) return;
  if (name !== LOOPBACK_DEPLOYMENT || key.generated_by !== 'testbed/update-host/make-key') {
    errors.push(`${where}: updater.pubkey may name testbed/update-host/make-key only in the local deployment`);
    return;
  }
  try {
    // One maker run per folder and process: a process that checks many inputs asks once.
    if (!madeKeys.has(keyDir)) {
      const out = execFileSync(process.execPath, [join(repoRoot, key.generated_by), keyDir], {
        encoding: 'utf8',
        stdio: ['ignore', 'pipe', 'pipe'],
      });
      madeKeys.set(keyDir, out.trim());
    }
    dep.updater.pubkey = madeKeys.get(keyDir);
  } catch (err) {
    errors.push(`${where}: updater.pubkey: make-key failed (${String(err.stderr ?? err.message).trim()})`);
  }
}

// --- main ---------------------------------------------------------------------------------

// One run over `argv` (the command line's arguments): the problems found, each without the
// "gen-config: " its line starts with; the outputs are written only when there are none.
export function generate(argv) {
  try {
    return run(argv);
  } catch (err) {
    if (err instanceof ConfigError) return [err.message];
    throw err;
  }
}

function run(argv) {
  const opts = parseArgs(argv);
  const errors = [];
  const app = readJson(opts.app);
  checkApp(app, opts.app, errors);

  let files;
  try {
    files = readdirSync(opts.configDir).filter((f) => f.endsWith('.json')).sort();
  } catch (err) {
    throw new ConfigError(`${opts.configDir}: cannot list deployments (${err.code ?? err.message})`);
  }
  const deps = [];
  for (const file of files) {
    const path = join(opts.configDir, file);
    const dep = readJson(path);
    generatedUpdateKey(dep, basename(file, '.json'), opts.updateKeyDir, path, errors);
    checkDeployment(dep, basename(file, '.json'), path, errors);
    deps.push(dep);
  }
  const active = deps.find((d) => d.name === opts.deployment);
  if (!active) {
    errors.push(
      `${opts.configDir}: no deployment ${JSON.stringify(opts.deployment)} ` +
        `(have ${deps.map((d) => d.name).join(', ') || 'none'})`,
    );
  }
  if (errors.length > 0) return errors;
  const rel = (p) => {
    const abs = resolve(p);
    return abs.startsWith(repoRoot + '/') ? abs.slice(repoRoot.length + 1) : abs;
  };
  if (opts.cppOut) {
    const sources = [rel(opts.app), ...files.map((f) => rel(join(opts.configDir, f)))];
    // Written every time: the build runs this only when an input changed.
    mkdirSync(dirname(opts.cppOut), { recursive: true });
    writeFileSync(opts.cppOut, emitCpp(app, deps, opts.deployment, sources));
  }
  if (opts.tsOut) {
    writeIfChanged(opts.tsOut, emitTs(app, active, rel(join(opts.configDir, `${active.name}.json`))));
  }
  return [];
}

// Run as a program (not imported by the tests' driver).
if (process.argv[1] && realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const problems = generate(process.argv.slice(2));
  for (const e of problems) console.error(`gen-config: ${e}`);
  if (problems.length > 0) process.exit(1);
}
