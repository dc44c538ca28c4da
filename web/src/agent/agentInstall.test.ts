import { describe, expect, it } from 'vitest';
import { failWith, setupFakeShell } from '../bridge/testing/fakeShell';
import { installAgentOnRouter } from './agentInstall';

const shell = setupFakeShell();
const CONF = 'VID="v_1"\n';

describe('installAgentOnRouter', () => {
  it('refuses outside the shell, and without a host or a password, calling nothing', async () => {
    const cases: [() => void, string, string, string][] = [
      [
        () => shell.uninstall(),
        '192.168.8.1',
        'pw',
        'Installing on the router needs the desktop app.',
      ],
      [() => undefined, '', 'pw', 'This router has no saved address.'],
      [() => undefined, '192.168.8.1', '', "The router's admin password is needed to install."],
    ];
    for (const [prepare, host, password, error] of cases) {
      shell.reset().install();
      prepare();
      expect(await installAgentOnRouter(host, password, CONF)).toEqual({ ok: false, error });
      expect(shell.calls).toEqual([]);
    }
  });

  it("answers the installer's sentence and passes the arguments as given", async () => {
    shell.answer('install_router_agent', 'Hub-lite installed.');
    expect(await installAgentOnRouter('192.168.8.1', 'pw', CONF, 2222)).toEqual({
      ok: true,
      message: 'Hub-lite installed.',
    });
    expect(await installAgentOnRouter('192.168.8.1', 'pw', CONF)).toMatchObject({ ok: true });
    expect(shell.callsOf('install_router_agent')).toEqual([
      { host: '192.168.8.1', password: 'pw', config: CONF, port: 2222 },
      { host: '192.168.8.1', password: 'pw', config: CONF },
    ]);
  });

  it('maps a failure to its text, an Error to its message, else the generic text', async () => {
    const cases: [unknown, string][] = [
      [failWith('SSH sign-in failed: x'), 'SSH sign-in failed: x'],
      [
        () => {
          throw new Error('boom');
        },
        'boom',
      ],
      [
        () => {
          throw new Error();
        },
        'The install failed.',
      ],
    ];
    for (const [answer, error] of cases) {
      shell.answer('install_router_agent', answer as never);
      expect(await installAgentOnRouter('10.0.0.1', 'pw', CONF)).toEqual({ ok: false, error });
    }
  });
});
