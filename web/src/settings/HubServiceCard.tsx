// The vehicle tab's offer to run this computer as the vehicle's hub, and the way to the Hub
// Service page. Its button says "Stop" once a hub is signed, by the local ping or the hub itself.
import { useEffect, useState } from 'react';
import { emitWindowEvent, onWindowEvent } from '../core/windowEvents';
import { hubStatusSafe, localHubPresence } from '../hub/hubClient';
import { hubSignedState } from '../hub/hubSetup';

export const HUB_CARD_RECHECK_MS = 30_000;

export function HubServiceCard() {
  const [signed, setSigned] = useState(false);

  useEffect(() => {
    let live = true;
    let seq = 0;
    const check = async () => {
      const mine = ++seq;
      // Both are read together; the button changes only once both have answered.
      const [presence, status] = await Promise.all([localHubPresence(), hubStatusSafe()]);
      if (live && mine === seq) setSigned(hubSignedState(presence.registered, status).signed);
    };
    void check();
    const timer = setInterval(() => void check(), HUB_CARD_RECHECK_MS);
    const off = onWindowEvent('settings_updated', () => void check());
    return () => {
      live = false;
      clearInterval(timer);
      off();
    };
  }, []);

  return (
    <div className="glass-card" role="group" aria-label="Hub service">
      <h3 style={{ marginTop: 0 }}>🖥️ Run this device as an always-on hub</h3>
      <p className="hint">
        A hub is a computer that stays at the vehicle and carries its local work — gateway
        telemetry, local control, and cloud reporting — even when nobody has the app open.
      </p>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => emitWindowEvent('navigate_view', 'hub')}
      >
        {signed ? 'Stop / Manage Hub Service' : 'Start / Manage Hub Service'}
      </button>
    </div>
  );
}
