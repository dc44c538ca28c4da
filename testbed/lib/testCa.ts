// A test certificate authority and a leaf signed by it, made with openssl into a folder: for
// stand-ins that serve https to the program under test, which trusts the authority only when
// told to (BERTHLARK_TEST_CA_FILE in debug builds).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface Chain {
  /** The authority's certificate (PEM file). */
  ca: string;
  /** The leaf's key and certificate (PEM files). */
  key: string;
  cert: string;
}

export interface LeafNames {
  /** IP addresses the leaf is for (default 127.0.0.1). */
  ips?: string[];
  /** DNS names the leaf is for (default localhost). */
  dns?: string[];
}

function openssl(...args: string[]): void {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

/** Makes `<dir>/<name>-{ca.pem,ca.key,leaf.pem,leaf.key}`; returns the file names. */
export function makeChain(dir: string, name: string, names: LeafNames = {}): Chain {
  const ips = names.ips ?? ['127.0.0.1'];
  const dns = names.dns ?? ['localhost'];
  const f = (s: string) => join(dir, `${name}-${s}`);
  const curve = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  openssl(
    'req',
    '-x509',
    '-new',
    ...curve,
    '-keyout',
    f('ca.key'),
    '-out',
    f('ca.pem'),
    '-days',
    '2',
    '-subj',
    `/CN=Berthlark ${name} test CA`,
    '-addext',
    'basicConstraints=critical,CA:TRUE',
    '-addext',
    'keyUsage=critical,keyCertSign,cRLSign',
  );
  openssl(
    'req',
    '-new',
    ...curve,
    '-keyout',
    f('leaf.key'),
    '-out',
    f('leaf.csr'),
    '-subj',
    `/CN=${ips[0] ?? dns[0] ?? 'localhost'}`,
  );
  const alt = [...ips.map((ip) => `IP:${ip}`), ...dns.map((d) => `DNS:${d}`)].join(',');
  writeFileSync(
    f('leaf.ext'),
    [
      `subjectAltName=${alt}`,
      'basicConstraints=CA:FALSE',
      'keyUsage=critical,digitalSignature',
      'extendedKeyUsage=serverAuth',
      '',
    ].join('\n'),
  );
  openssl(
    'x509',
    '-req',
    '-in',
    f('leaf.csr'),
    '-CA',
    f('ca.pem'),
    '-CAkey',
    f('ca.key'),
    '-set_serial',
    `0x${createHash('sha1')
      .update(name + Date.now() + Math.random())
      .digest('hex')
      .slice(0, 16)}`,
    '-days',
    '2',
    '-extfile',
    f('leaf.ext'),
    '-out',
    f('leaf.pem'),
  );
  return { ca: f('ca.pem'), key: f('leaf.key'), cert: f('leaf.pem') };
}
