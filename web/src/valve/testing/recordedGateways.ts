// The fake shell's raw_linktap_post answered from replies recorded at the gateway stand-in
// (fixtures/gatewayReplies.json, written by testbed/linktap/record.ts), by address and payload;
// anything else is refused as a gateway that is not there would be.
import { failWith, type FakeArgs, type FakeShell } from '../../bridge/testing/fakeShell';
import recorded from '../fixtures/gatewayReplies.json';

export { recorded };
export type Scenario = keyof typeof recorded.replies;

export function gatewaysAnswer(shell: FakeShell, byAddress: Record<string, Scenario>): void {
  shell.answer('raw_linktap_post', (args: FakeArgs) => {
    const scenario = byAddress[String(args.ip)];
    const hit = scenario && recorded.replies[scenario].find((r) => r.payload === args.payload);
    if (!hit) return failWith('Failed to connect: Connection refused');
    return hit.reply;
  });
}

/** The gateway posts the shell was asked for, in order. */
export function gatewayPosts(shell: FakeShell): { ip: string; payload: string }[] {
  return shell.calls
    .filter((c) => c.cmd === 'raw_linktap_post')
    .map((c) => JSON.parse(c.args) as { ip: string; payload: string });
}
