// The commands a user runs in their own terminal to put the agent on a router by hand. The
// router's address comes from a synced record any crew member can edit, so only a plain IPv4
// address or host name goes into a command; anything else becomes a placeholder the user fills.
export const DEFAULT_ROUTER_ADDRESS = '192.168.8.1';
export const ADDRESS_PLACEHOLDER = '<router-address>';
export const PLACEHOLDER_NOTE = "Replace <router-address> with the router's LAN address.";

const IPV4 = /^(?:(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(?:25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)$/;
const HOST = /^[A-Za-z0-9.-]{1,253}$/;

/** The address when it is safe in a shell command line, else null. */
export function safeRouterAddress(address: unknown): string | null {
  if (typeof address !== 'string') return null;
  const a = address.trim();
  if (IPV4.test(a)) return a;
  // A leading "-" would read as an option of scp or ssh.
  return HOST.test(a) && !a.startsWith('-') && /[A-Za-z0-9]/.test(a) ? a : null;
}

// The agent's files as the installer ships them, and where each goes on the router.
const FILES: readonly [source: string, target: string][] = [
  ['router-agent/zorv-hub-lite', '/usr/bin/zorv-hub-lite'],
  ['router-agent/zorv-hub-lite.init', '/etc/init.d/zorv-hub-lite'],
  ['router-agent/mgmt', '/www/zorv/cgi-bin/mgmt'],
  ['router-agent/report', '/www/zorv/cgi-bin/report'],
  ['router-agent/hub-api', '/www/zorv/api/hub'],
];

/** The nine lines, each run as the router's root; the placeholder stands for an unsafe address. */
export function manualInstallCommands(address: string = DEFAULT_ROUTER_ADDRESS): string {
  const host = `root@${safeRouterAddress(address) ?? ADDRESS_PLACEHOLDER}`;
  const scp = ([source, target]: readonly [string, string]) => `scp ${source} ${host}:${target}`;
  const ssh = (command: string) => `ssh ${host} '${command}'`;
  const [agent, service, door, report, api] = FILES as [
    [string, string],
    [string, string],
    [string, string],
    [string, string],
    [string, string],
  ];
  return [
    // scp does not make folders: both web folders exist before the first copy into them.
    ssh('mkdir -p /www/zorv/cgi-bin /www/zorv/api'),
    scp(agent),
    scp(service),
    scp(door),
    scp(report),
    scp(api),
    ssh(`chmod 755 ${FILES.map(([, target]) => target).join(' ')}`),
    '# Paste the configuration above into /etc/zorv-hub-lite.conf, then:',
    ssh(
      'chmod 600 /etc/zorv-hub-lite.conf; /etc/init.d/zorv-hub-lite enable; /etc/init.d/zorv-hub-lite start',
    ),
  ].join('\n');
}
