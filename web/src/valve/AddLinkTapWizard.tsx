// "Add LinkTap Valve": the valves are paired in the maker's app; here the gateway is found on
// the LAN (or asked at a typed address) and one of its valves becomes a device of the vehicle.
import { useEffect, useId, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { canReachLocalNetwork } from '../bridge/buildTarget';
import { openLink } from '../bridge/links';
import { getItem } from '../core/profileStorage';
import type { AddDeviceWizardProps } from '../devices';
import { addLinkTapValve, linktapAppLinks } from './addLinkTapValve';
import {
  findGateways,
  listGatewayValves,
  readGatewayInfo,
  type ValveChoice,
} from './linktapGateway';
import { WizardActions, WizardCard } from '../ui/Wizard';

export const NO_VALVES_FOUND_TEXT =
  'Found your gateway, but it has no valves paired to it yet. Add the valve in the LinkTap app, then try again.';
export const NOTHING_FOUND_TEXT =
  'No LinkTap gateway answered on this network. Make sure this device is on the same network as the gateway — or enter its address below.';
export const MANUAL_NO_VALVES_TEXT =
  'That gateway answered, but has no valves paired to it yet. Add the valve in the LinkTap app, then try again.';
export const NO_ROUTE_TEXT =
  "Adding a valve needs a device on the boat's network — this one has no route to your gateway. Use the desktop or mobile app while aboard, or install a hub on the vessel.";

export const manualNothingText = (address: string) =>
  `Nothing at ${address} answered as a LinkTap gateway. Check the address and that this device is on the same network.`;

export interface AddLinkTapWizardProps extends AddDeviceWizardProps {
  /** Whether this build can reach the gateway on the local network. */
  localNetwork?: boolean;
  userAgent?: string;
}

type Step =
  | { step: 'prerequisite' }
  | { step: 'discovering'; outcome: 'searching' | 'noValves' | 'nothing' }
  | { step: 'manual' }
  | { step: 'device_selection' }
  | { step: 'completion'; name: string };

export function AddLinkTapWizard({
  onClose,
  localNetwork = canReachLocalNetwork(),
  userAgent = navigator.userAgent,
}: AddLinkTapWizardProps) {
  const [state, setState] = useState<Step>({ step: 'prerequisite' });
  const [valves, setValves] = useState<ValveChoice[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  // The search whose answer counts; a search left behind (closed, or searched again) is ignored.
  const currentSearch = useRef(0);
  useEffect(
    () => () => {
      currentSearch.current += 1;
    },
    [],
  );

  const offer = (found: ValveChoice[]) => {
    setValves(found);
    setChosen(found[0]?.id ?? null);
    setState({ step: 'device_selection' });
  };

  // Started from the click itself, so a discovery runs exactly once per search.
  const startSearch = () => {
    const search = ++currentSearch.current;
    setState({ step: 'discovering', outcome: 'searching' });
    void findGateways().then((records) => {
      if (search !== currentSearch.current) return;
      const found = listGatewayValves(records);
      if (found.length > 0) offer(found);
      else setState({ step: 'discovering', outcome: records.length > 0 ? 'noValves' : 'nothing' });
    });
  };

  let body: ReactNode;
  switch (state.step) {
    case 'prerequisite':
      body = (
        <Prerequisite
          userAgent={userAgent}
          onContinue={() => (localNetwork ? startSearch() : setState({ step: 'manual' }))}
          onClose={onClose}
        />
      );
      break;
    case 'discovering':
      body = (
        <Discovering
          outcome={state.outcome}
          onManual={() => setState({ step: 'manual' })}
          onSearch={startSearch}
          onClose={onClose}
        />
      );
      break;
    case 'manual':
      body = localNetwork ? (
        <ManualAddress onValves={offer} onSearch={startSearch} />
      ) : (
        <>
          <p>{NO_ROUTE_TEXT}</p>
          <WizardActions>
            <button type="button" className="btn-secondary" onClick={onClose}>
              Close
            </button>
          </WizardActions>
        </>
      );
      break;
    case 'device_selection':
      body = (
        <ValveSelection
          valves={valves}
          chosen={chosen}
          onChoose={setChosen}
          onAdd={(choice, name) => {
            const record = addLinkTapValve(choice, name);
            setState({ step: 'completion', name: String(record.name) });
          }}
          onClose={onClose}
        />
      );
      break;
    case 'completion':
      body = (
        <>
          <h4 style={{ fontSize: 20, margin: '8px 0' }}>Valve Added!</h4>
          <p>{state.name} is now one of this vehicle&apos;s devices.</p>
          <WizardActions>
            <button type="button" className="btn-primary" onClick={onClose}>
              Done
            </button>
          </WizardActions>
        </>
      );
      break;
  }

  return <WizardCard title="Add LinkTap Valve">{body}</WizardCard>;
}

function Prerequisite(props: { userAgent: string; onContinue: () => void; onClose: () => void }) {
  const open = (url: string) => (event: MouseEvent<HTMLAnchorElement>) => {
    event.preventDefault();
    openLink(url);
  };
  return (
    <>
      <h4 style={{ margin: '0 0 8px' }}>First, set up LinkTap</h4>
      <p>
        Your valves have to be paired in LinkTap&apos;s own app first — that part can&apos;t happen
        here. After that, Berthlark talks to the gateway directly, on your own network.
      </p>
      <p style={{ marginBottom: 4 }}>In the LinkTap app:</p>
      <ol style={{ marginTop: 0 }}>
        <li>Create a LinkTap account, or sign in to an existing one.</li>
        <li>Add your gateway.</li>
        <li>Add your valves to that gateway.</li>
      </ol>
      <p>
        Then come back here — we&apos;ll find the gateway on this network ourselves. You won&apos;t
        need to give us your LinkTap password.
      </p>
      <p className="hint">
        LinkTap doesn&apos;t let other apps pair devices, so this part has to happen in their app.
      </p>
      <div className="glass-card" style={{ padding: 12 }}>
        <strong>
          Once your valves are added, leave the LinkTap app&apos;s settings at their defaults.
        </strong>
        <p className="hint" style={{ margin: '4px 0 0' }}>
          Watering schedules, flow alerts, and volume limits set over there can conflict with
          Berthlark — set those here instead.
        </p>
      </div>
      <p style={{ display: 'flex', gap: 16, flexWrap: 'wrap' }}>
        {linktapAppLinks(props.userAgent).map((link) => (
          <a
            key={link.url}
            href={link.url}
            target="_blank"
            rel="noopener noreferrer"
            onClick={open(link.url)}
          >
            {link.label}
          </a>
        ))}
      </p>
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onClose}>
          Close
        </button>
        <button type="button" className="btn-primary" onClick={props.onContinue}>
          Already done — continue
        </button>
      </WizardActions>
    </>
  );
}

function Discovering(props: {
  outcome: 'searching' | 'noValves' | 'nothing';
  onManual: () => void;
  onSearch: () => void;
  onClose: () => void;
}) {
  if (props.outcome === 'searching') {
    return (
      <div role="status">
        <p>Looking for your LinkTap gateway on this network…</p>
        <p className="hint">
          This only reads — it asks each address on your network whether it&apos;s a LinkTap
          gateway.
        </p>
      </div>
    );
  }
  return (
    <>
      <p role="status">
        {props.outcome === 'noValves' ? NO_VALVES_FOUND_TEXT : NOTHING_FOUND_TEXT}
      </p>
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onClose}>
          Close
        </button>
        <button type="button" className="btn-secondary" onClick={props.onSearch}>
          Search again
        </button>
        <button type="button" className="btn-primary" onClick={props.onManual}>
          Enter the address
        </button>
      </WizardActions>
    </>
  );
}

function ManualAddress(props: { onValves: (valves: ValveChoice[]) => void; onSearch: () => void }) {
  const inputId = useId();
  const [address, setAddress] = useState(() => getItem('lt_gateway_ip') ?? '');
  const [status, setStatus] = useState<{ text: string; checking: boolean } | null>(null);
  const checking = status?.checking === true;
  // An answer that comes after the step was left (searching instead, closed) is dropped.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const find = async () => {
    const asked = address.trim();
    if (asked === '' || checking) return;
    setStatus({ text: `Asking ${asked} for its valves…`, checking: true });
    const record = await readGatewayInfo(asked);
    if (!live.current) return;
    const found = record ? listGatewayValves([record]) : [];
    if (found.length > 0) {
      props.onValves(found);
      return;
    }
    setStatus({ text: record ? MANUAL_NO_VALVES_TEXT : manualNothingText(asked), checking: false });
  };

  return (
    <>
      <label className="form-label" htmlFor={inputId}>
        Gateway address
      </label>
      <div className="row">
        <input
          id={inputId}
          className="form-input"
          value={address}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => setAddress(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void find();
          }}
          style={{ flex: 1 }}
        />
        <button
          type="button"
          className="btn-primary"
          disabled={checking || address.trim() === ''}
          onClick={() => void find()}
        >
          {checking ? 'Checking…' : 'Find valves'}
        </button>
      </div>
      {status && (
        <p role="status" style={{ marginBottom: 0 }}>
          {status.text}
        </p>
      )}
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onSearch}>
          ← Search instead
        </button>
      </WizardActions>
    </>
  );
}

function ValveSelection(props: {
  valves: ValveChoice[];
  chosen: string | null;
  onChoose: (id: string) => void;
  onAdd: (choice: ValveChoice, name: string) => void;
  onClose: () => void;
}) {
  const group = useId();
  const nameId = useId();
  const [name, setName] = useState('');
  const choice = props.valves.find((v) => v.id === props.chosen) ?? null;
  return (
    <>
      <h4 style={{ margin: '0 0 8px' }}>Select a Valve</h4>
      <div role="radiogroup" aria-label="Select a Valve" style={{ display: 'grid', gap: 6 }}>
        {props.valves.map((valve) => (
          <label key={valve.id} style={{ display: 'flex', gap: 8, alignItems: 'center' }}>
            <input
              type="radio"
              name={group}
              value={valve.id}
              checked={valve.id === props.chosen}
              onChange={() => props.onChoose(valve.id)}
            />
            <span>{`${valve.name} (${valve.id})`}</span>
          </label>
        ))}
      </div>
      <label className="form-label" htmlFor={nameId} style={{ marginTop: 12 }}>
        Name this valve
      </label>
      <input
        id={nameId}
        className="form-input"
        value={name}
        placeholder={choice?.name ?? ''}
        autoComplete="off"
        onChange={(e) => setName(e.target.value)}
      />
      <WizardActions>
        <button type="button" className="btn-secondary" onClick={props.onClose}>
          Close
        </button>
        <button
          type="button"
          className="btn-primary"
          disabled={choice === null}
          onClick={() => choice && props.onAdd(choice, name)}
        >
          Add Valve
        </button>
      </WizardActions>
    </>
  );
}
