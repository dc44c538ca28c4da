// The Connectivity page's hub row over the hub client, the hub scripted at the client's seam:
// a hub record is asked as a hub, and "Check now" asks again and says what it answered.
import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { failWith } from '../bridge/testing/fakeShell';
import { setItem } from '../core/profileStorage';
import { setupProfile } from '../core/testing/profileFixture';
import { HUB_ANSWERING_TEXT, HUB_SILENT_TEXT } from '../hub/hubStatusView';
import { ConnectivityPage } from '../router/ConnectivityPage';
import { HUB_BASE, scriptHub } from '../valve/testing/scriptedHub';

const { shell } = setupProfile();
const HUB = {
  id: 'hub_standin01',
  type: 'network_device',
  role: 'Hub',
  name: 'Stand-in hub',
  hubRole: true,
  netAgentEnrolled: true,
};
const statusReads = () =>
  shell.callsOf('lan_http_request').filter((a) => String(a.url) === `${HUB_BASE}/api/hub/status`)
    .length;
const flush = () =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  setItem('lt_tz', 'UTC');
  setItem('lt_active_vehicle_id', 'v_1');
  setItem('lt_hub_key_v_1', 'k-test');
  setItem('lt_devices', JSON.stringify([HUB]));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the hub on the Connectivity page', () => {
  it('reads as answering, and "Check now" asks it again and says so', async () => {
    scriptHub(shell, null);
    render(<ConnectivityPage />);
    await flush();
    const row = document.querySelector('[data-hub="hub_standin01"]') as HTMLElement;
    expect(row.textContent).toContain(`🟢 ${HUB_ANSWERING_TEXT}`);
    expect(row.textContent).not.toContain('No status yet');
    const before = statusReads();
    fireEvent.click(screen.getByRole('button', { name: '🔄 Check now' }));
    await flush();
    expect(statusReads()).toBeGreaterThan(before);
    expect(screen.getByRole('status').textContent).toMatch(/^Checked at .*: the hub answered\.$/);
  });

  it('a hub that does not answer says so after "Check now"', async () => {
    shell.answers({ lan_http_request: failWith('connection refused') });
    render(<ConnectivityPage />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: '🔄 Check now' }));
    await flush();
    const row = document.querySelector('[data-hub="hub_standin01"]') as HTMLElement;
    expect(row.textContent).toContain(HUB_SILENT_TEXT);
    expect(screen.getByRole('status').textContent).toContain('the hub did not answer.');
  });
});
