// "Add a Hub": find an unclaimed hub on this computer or the network (or ask a typed address),
// name it, and sign it to the vehicle through the hub itself. Only a hub inside its set-up
// window can be picked; the others are listed with why not.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { setHubHost } from '../hub/hubClient';
import { discoverHubs, pingHub, type HubPing } from '../hub/hubDiscovery';
import { bootstrapHub } from '../hub/hubSetup';
import type { AddDeviceWizardProps } from '../devices';
import { ActionRow } from '../ui/Modal';
import { FieldRow } from '../ui/FieldRow';
import { StatusLine } from '../ui/StatusLine';
import { WizardActions, WizardCard } from '../ui/Wizard';

const THIS_COMPUTER = '127.0.0.1';

export const SCANNING_TEXT = 'Looking for hubs on this computer and on your network…';
export const WINDOW_HINT_TEXT =
  'A hub is only offered while it is unclaimed and within 15 minutes of its service starting. If yours has been running longer, restart its service and scan again.';
export const NO_HUB_TEXT =
  'No hub answered on this computer or on your network. Install the hub service on the machine that will run it, then scan again — or enter its address.';
export const MANUAL_HINT_TEXT =
  'Scanning only covers this computer’s own networks. A hub on another subnet, or on a very large one, needs its address typed in.';
export const NO_LAN_TEXT =
  'This build cannot reach devices on your network, so it cannot scan for a hub or set one up. Use the desktop or mobile app.';
export const SET_UP_FAILED_TEXT = 'The hub could not be set up.';

export const nothingAnsweredText = (address: string) =>
  `Nothing answered as a hub at ${address}. Check the address, and that the hub service is running there.`;

export interface HubState {
  label: string;
  detail: string;
  canAdopt: boolean;
}

/** How a hub's ping reads in the list: the first state that holds. */
export function hubStateOf(
  hub: Pick<HubPing, 'configDamaged' | 'registered' | 'adoptable'>,
): HubState {
  if (hub.configDamaged)
    return {
      label: 'Needs repair',
      detail:
        'This hub’s configuration file is damaged. It is still holding the details of the vehicle it belongs to, so it will not let itself be signed over. Repair or remove that file on the hub, then try again.',
      canAdopt: false,
    };
  if (hub.registered)
    return {
      label: 'Already set up',
      detail: 'This hub is already signed to a vehicle.',
      canAdopt: false,
    };
  if (hub.adoptable)
    return {
      label: 'Ready to add',
      detail: 'Unclaimed and waiting to be signed to this vehicle.',
      canAdopt: true,
    };
  return {
    label: 'Setup window closed',
    detail:
      'This hub is unclaimed, but its 15-minute setup window has passed. Restart the hub service on that machine to open a new one.',
    canAdopt: false,
  };
}

const isThisComputer = (host: string) => host === THIS_COMPUTER;
const hostLabel = (host: string) => (isThisComputer(host) ? 'This computer' : host);
const defaultNameFor = (host: string) =>
  isThisComputer(host) ? 'Hub — this computer' : `Hub — ${host}`;

type Step =
  | { step: 'scanning' }
  | { step: 'choose'; hubs: HubPing[] }
  | { step: 'manual' }
  | { step: 'naming'; hub: HubPing; hubs: HubPing[] }
  | { step: 'done'; name: string };

export interface AddHubWizardProps extends AddDeviceWizardProps {
  /** Whether this build can reach the local network. */
  localNetwork?: boolean;
  /** The set-up itself (bootstrapHub unless given). */
  setUp?: typeof bootstrapHub;
}

export function AddHubWizard({
  onClose,
  localNetwork = canReachLocalNetwork(),
  setUp = bootstrapHub,
}: AddHubWizardProps) {
  const [state, setState] = useState<Step>(
    localNetwork ? { step: 'scanning' } : { step: 'manual' },
  );
  // The scan whose answer counts; one left behind (closed, or scanned again) is ignored.
  const currentScan = useRef(0);

  const discover = () => {
    const run = ++currentScan.current;
    void discoverHubs().then((hubs) => {
      if (run === currentScan.current) setState({ step: 'choose', hubs });
    });
  };
  const scan = () => {
    setState({ step: 'scanning' });
    discover();
  };

  // The first scan runs once, when the wizard opens (already in `scanning`).
  useEffect(() => {
    if (localNetwork) discover();
    return () => {
      currentScan.current += 1;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const cancel = (
    <button type="button" className="btn-secondary" onClick={onClose}>
      Cancel
    </button>
  );

  let body: ReactNode;
  switch (state.step) {
    case 'scanning':
      body = (
        <>
          <p>{SCANNING_TEXT}</p>
          <p className="hint">{WINDOW_HINT_TEXT}</p>
          <WizardActions>{cancel}</WizardActions>
        </>
      );
      break;
    case 'choose':
      body = (
        <Choose
          hubs={state.hubs}
          onPick={(hub) => setState({ step: 'naming', hub, hubs: state.hubs })}
          onScan={scan}
          onManual={() => {
            currentScan.current += 1;
            setState({ step: 'manual' });
          }}
          cancel={cancel}
        />
      );
      break;
    case 'manual':
      body = (
        <Manual
          localNetwork={localNetwork}
          onFound={(hub) =>
            setState(
              hubStateOf(hub).canAdopt
                ? { step: 'naming', hub, hubs: [hub] }
                : { step: 'choose', hubs: [hub] },
            )
          }
          onScan={scan}
          onCancel={onClose}
        />
      );
      break;
    case 'naming':
      body = (
        <Naming
          hub={state.hub}
          setUp={setUp}
          onBack={() => setState({ step: 'choose', hubs: state.hubs })}
          onDone={(name) => setState({ step: 'done', name })}
          onCancel={onClose}
        />
      );
      break;
    case 'done':
      body = (
        <>
          <StatusLine tone="ok">{state.name} is set up and signed to this vehicle.</StatusLine>
          <p>It appears under Devices, where you can change its name, heartbeat and settings.</p>
          <WizardActions>
            <button type="button" className="btn-primary" onClick={onClose}>
              Done
            </button>
          </WizardActions>
        </>
      );
      break;
  }

  return <WizardCard title="Add a Hub">{body}</WizardCard>;
}

function Choose(props: {
  hubs: HubPing[];
  onPick: (hub: HubPing) => void;
  onScan: () => void;
  onManual: () => void;
  cancel: ReactNode;
}) {
  return (
    <>
      {props.hubs.length === 0 ? (
        <p>{NO_HUB_TEXT}</p>
      ) : (
        <ul style={{ listStyle: 'none', padding: 0, display: 'grid', gap: 8 }}>
          {props.hubs.map((hub) => {
            const s = hubStateOf(hub);
            return (
              <li key={`${hub.host}:${hub.port}`}>
                <button
                  type="button"
                  className="glass-card"
                  style={{ width: '100%', textAlign: 'left', padding: 12 }}
                  disabled={!s.canAdopt}
                  onClick={() => props.onPick(hub)}
                >
                  <strong>{hostLabel(hub.host)}</strong>
                  <div>
                    {s.label} · hub {hub.version}
                  </div>
                  <div className="hint">{s.detail}</div>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onScan}>
          Scan again
        </button>
        <button type="button" className="btn-secondary" onClick={props.onManual}>
          Enter an address
        </button>
        {props.cancel}
      </WizardActions>
    </>
  );
}

function Manual(props: {
  localNetwork: boolean;
  onFound: (hub: HubPing) => void;
  onScan: () => void;
  onCancel: () => void;
}) {
  const [address, setAddress] = useState('');
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const find = async () => {
    const host = address.trim();
    if (host === '') return;
    setChecking(true);
    setError('');
    const hub = await pingHub(host);
    if (!live.current) return;
    setChecking(false);
    if (hub) props.onFound(hub);
    else setError(nothingAnsweredText(host));
  };

  return (
    <>
      <FieldRow label="Hub address on your network">
        {(id) => (
          <input
            id={id}
            className="form-input"
            value={address}
            disabled={!props.localNetwork || checking}
            placeholder="192.168.1.20"
            onChange={(e) => setAddress(e.target.value)}
          />
        )}
      </FieldRow>
      <p className="hint">{props.localNetwork ? MANUAL_HINT_TEXT : NO_LAN_TEXT}</p>
      {error && <StatusLine tone="error">{error}</StatusLine>}
      <WizardActions>
        {props.localNetwork && (
          <button
            type="button"
            className="btn-secondary"
            disabled={checking}
            onClick={props.onScan}
          >
            Scan instead
          </button>
        )}
        <ActionRow
          onCancel={props.onCancel}
          confirm={{
            label: checking ? 'Checking…' : 'Find this hub',
            disabled: !props.localNetwork || checking || address.trim() === '',
            onClick: () => void find(),
          }}
        />
      </WizardActions>
    </>
  );
}

function Naming(props: {
  hub: HubPing;
  setUp: typeof bootstrapHub;
  onBack: () => void;
  onDone: (name: string) => void;
  onCancel: () => void;
}) {
  const { host } = props.hub;
  const [name, setName] = useState(() => defaultNameFor(host));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );

  const add = async () => {
    setBusy(true);
    setError('');
    const remote = !isThisComputer(host);
    // A blank name falls back to this hub's own default, not to this computer's.
    const chosen = name.trim() || defaultNameFor(host);
    const result = await props.setUp(chosen, {}, remote ? host : undefined);
    if (!live.current) return;
    setBusy(false);
    if (!result.ok) {
      setError(result.error || SET_UP_FAILED_TEXT);
      return;
    }
    if (remote) setHubHost(host);
    props.onDone(chosen);
  };

  return (
    <>
      <p>Signing the hub at {isThisComputer(host) ? 'this computer' : host} to this vehicle.</p>
      <FieldRow label="What should this hub be called?">
        {(id) => (
          <input
            id={id}
            className="form-input"
            value={name}
            disabled={busy}
            onChange={(e) => setName(e.target.value)}
          />
        )}
      </FieldRow>
      {error && <StatusLine tone="error">{error}</StatusLine>}
      <WizardActions>
        <button type="button" className="btn-secondary" disabled={busy} onClick={props.onBack}>
          Back
        </button>
        <ActionRow
          onCancel={props.onCancel}
          cancelDisabled={busy}
          confirm={{
            label: busy ? 'Setting up…' : 'Add this hub',
            disabled: busy,
            onClick: () => void add(),
          }}
        />
      </WizardActions>
    </>
  );
}
