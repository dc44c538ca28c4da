// What the vehicle's tier (no hub, router agent, hub) can do, and what the next tier adds.
import type { DeviceRecord } from '../core/VehicleManager';
import { hubTier, type HubTier } from './hubDiscovery';

interface TierText {
  label: string;
  badge: string | null;
  has: readonly string[];
  nextLabel: string;
  next: readonly string[];
}

export const TIER_TEXTS: Readonly<Record<HubTier, TierText>> = Object.freeze({
  none: {
    label: 'No hub or agent aboard',
    badge: null,
    has: [
      'Devices report straight to the cloud, so you get alerts and remote monitoring while the boat’s internet is up.',
      'If the uplink drops, nothing aboard can act or report until it returns — silence is covered by the offline alert.',
      'Water usage is measured only while an app is open aboard; otherwise it is estimated.',
    ],
    nextLabel: 'Adding an agent (router) or hub',
    next: [
      'Local flood-to-valve shutoff that works with the internet down.',
      'Sensors report over the boat’s own network, rolled up to the cloud on one connection.',
    ],
  },
  'hub-lite': {
    label: 'Agent aboard (hub-lite)',
    badge: 'HUB-LITE',
    has: [
      'The router relays sensor reports to the cloud on one connection and keeps reporting when nobody is aboard.',
      'A flood alarm closes the water valve locally, even with the internet down.',
      'Normal Run cycles run on the router — the volume cutoff and daily restart work with the internet down, no LinkTap cloud involved.',
      'The day’s water total is kept aboard and reported to the cloud, so it is right whether or not an app is open.',
      'GPS and cellular health report at a steady cadence, so the offline alert has a real heartbeat to watch.',
    ],
    nextLabel: 'Not on the agent yet',
    next: [
      'Camera monitoring and anything else that needs a bigger computer — the rest of what a hub does now runs here too.',
    ],
  },
  hub: {
    label: 'Hub aboard',
    badge: 'HUB',
    has: [
      'Sensors report to the hub on the boat’s own network, and the hub rolls everything up to the cloud on one connection — one link to pay for, not one per device.',
      'The hub stays running when nobody is aboard, so the boat keeps reporting with every app closed.',
    ],
    nextLabel: 'Coming to the hub',
    next: [
      'Valve schedules and the volume cutoff running aboard with no LinkTap cloud — the agent does this today; the hub gets it as the new hub software grows.',
      'The daily water ledger kept aboard and mirrored to the cloud.',
    ],
  },
});

export function HubCapabilityCard({ devices }: { devices: readonly DeviceRecord[] }) {
  const tier = hubTier(devices);
  const text = TIER_TEXTS[tier];
  return (
    <section className="card hub-capability" data-tier={tier}>
      <h3 className="hub-capability-title">
        {text.label}
        {text.badge && <span className="badge hub-capability-badge">{text.badge}</span>}
      </h3>
      <ul className="hub-capability-has">
        {text.has.map((line) => (
          <li key={line}>{line}</li>
        ))}
      </ul>
      {text.next.length > 0 && (
        <>
          <h4 className="hub-capability-next">{`${text.nextLabel} adds:`}</h4>
          <ul className="hub-capability-next-list">
            {text.next.map((line) => (
              <li key={line}>{line}</li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
