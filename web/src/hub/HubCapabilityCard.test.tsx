// The capability card for each tier: its label, badge and lists, word for word.
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import type { DeviceRecord } from '../core/VehicleManager';
import { HubCapabilityCard } from './HubCapabilityCard';

function shown(devices: DeviceRecord[]) {
  const { container } = render(<HubCapabilityCard devices={devices} />);
  const texts = (selector: string) =>
    [...container.querySelectorAll(selector)].map((el) => el.textContent);
  return {
    title: container.querySelector('h3')?.firstChild?.textContent,
    badges: texts('.badge'),
    has: texts('.hub-capability-has li'),
    heading: texts('h4'),
    next: texts('.hub-capability-next-list li'),
  };
}

describe('HubCapabilityCard', () => {
  it('without a hub or agent: no badge, and what either adds', () => {
    expect(shown([{ id: 'hub_x', hubRole: true, enabled: false }])).toEqual({
      title: 'No hub or agent aboard',
      badges: [],
      has: [
        'Devices report straight to the cloud, so you get alerts and remote monitoring while the boat’s internet is up.',
        'If the uplink drops, nothing aboard can act or report until it returns — silence is covered by the offline alert.',
        'Water usage is measured only while an app is open aboard; otherwise it is estimated.',
      ],
      heading: ['Adding an agent (router) or hub adds:'],
      next: [
        'Local flood-to-valve shutoff that works with the internet down.',
        'Sensors report over the boat’s own network, rolled up to the cloud on one connection.',
      ],
    });
  });

  it('with a router agent: HUB-LITE and what is not on the agent yet', () => {
    expect(shown([{ id: 'tqm_net_1', type: 'network_device', netAgentEnrolled: true }])).toEqual({
      title: 'Agent aboard (hub-lite)',
      badges: ['HUB-LITE'],
      has: [
        'The router relays sensor reports to the cloud on one connection and keeps reporting when nobody is aboard.',
        'A flood alarm closes the water valve locally, even with the internet down.',
        'Normal Run cycles run on the router — the volume cutoff and daily restart work with the internet down, no LinkTap cloud involved.',
        'The day’s water total is kept aboard and reported to the cloud, so it is right whether or not an app is open.',
        'GPS and cellular health report at a steady cadence, so the offline alert has a real heartbeat to watch.',
      ],
      heading: ['Not on the agent yet adds:'],
      next: [
        'Camera monitoring and anything else that needs a bigger computer — the rest of what a hub does now runs here too.',
      ],
    });
  });

  it('with a hub: HUB and what is coming to it', () => {
    expect(shown([{ id: 'hub_abc', type: 'network_device', hubRole: true }])).toEqual({
      title: 'Hub aboard',
      badges: ['HUB'],
      has: [
        'Sensors report to the hub on the boat’s own network, and the hub rolls everything up to the cloud on one connection — one link to pay for, not one per device.',
        'The hub stays running when nobody is aboard, so the boat keeps reporting with every app closed.',
      ],
      heading: ['Coming to the hub adds:'],
      next: [
        'Valve schedules and the volume cutoff running aboard with no LinkTap cloud — the agent does this today; the hub gets it as the new hub software grows.',
        'The daily water ledger kept aboard and mirrored to the cloud.',
      ],
    });
  });
});
