import { describe, expect, it } from 'vitest';
import { manualInstallCommands, safeRouterAddress } from './manualInstall';

const lines = (a: string) => [
  `ssh root@${a} 'mkdir -p /www/zorv/cgi-bin /www/zorv/api'`,
  `scp router-agent/zorv-hub-lite root@${a}:/usr/bin/zorv-hub-lite`,
  `scp router-agent/zorv-hub-lite.init root@${a}:/etc/init.d/zorv-hub-lite`,
  `scp router-agent/mgmt root@${a}:/www/zorv/cgi-bin/mgmt`,
  `scp router-agent/report root@${a}:/www/zorv/cgi-bin/report`,
  `scp router-agent/hub-api root@${a}:/www/zorv/api/hub`,
  `ssh root@${a} 'chmod 755 /usr/bin/zorv-hub-lite /etc/init.d/zorv-hub-lite /www/zorv/cgi-bin/mgmt /www/zorv/cgi-bin/report /www/zorv/api/hub'`,
  '# Paste the configuration above into /etc/zorv-hub-lite.conf, then:',
  `ssh root@${a} 'chmod 600 /etc/zorv-hub-lite.conf; /etc/init.d/zorv-hub-lite enable; /etc/init.d/zorv-hub-lite start'`,
];

describe('manualInstallCommands', () => {
  it('gives the nine lines with the agent files of router-agent/, for the default and a given address', () => {
    expect(manualInstallCommands().split('\n')).toEqual(lines('192.168.8.1'));
    expect(manualInstallCommands('10.213.0.7').split('\n')).toEqual(lines('10.213.0.7'));
    expect(manualInstallCommands(' gl-router.lan ').split('\n')).toEqual(lines('gl-router.lan'));
  });

  it('puts the placeholder in every line for an address that would be shell code', () => {
    for (const bad of [
      '10.0.0.1; rm -rf /',
      '$(reboot)',
      '`id`',
      "a'b",
      '-oProxyCommand=x',
      '',
      'a'.repeat(254),
      '1.2.3.4 5',
    ]) {
      expect(safeRouterAddress(bad)).toBeNull();
      expect(manualInstallCommands(bad).split('\n')).toEqual(lines('<router-address>'));
    }
  });
});
