// The place search field: type a name, pick a suggestion, get a waypoint. Typing waits for a
// pause; each search carries a sequence number so a slow older answer never replaces a newer
// one; a failure reads as a failure, never as "nothing found".
import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import {
  PLACE_ATTRIBUTION,
  PLACE_AVAILABILITY,
  PLACE_COVERAGE,
  PLACE_MIN_QUERY,
  createPlaceSearch,
  normalizeQuery,
  placeToWaypoint,
  type PlaceBias,
  type PlaceResult,
  type PlaceSearch,
  type PlaceWaypoint,
} from './placeSearch';
import './placeSearch.css';

export interface PlaceSearchFieldProps {
  onSelect: (waypoint: PlaceWaypoint) => void;
  /** The vessel's position; searches are biased towards it. */
  vesselPosition?: PlaceBias | null;
  /** One client per field when absent; a page with several fields passes one shared client. */
  search?: PlaceSearch;
  debounceMs?: number;
  label?: string;
  placeholder?: string;
  /** Without the card frame and the no-position note, for use inside another form. */
  bare?: boolean;
}

type FieldState =
  | { kind: 'idle' }
  | { kind: 'searching' }
  | { kind: 'results'; places: PlaceResult[] }
  | { kind: 'empty'; query: string }
  | { kind: 'failed'; error: string };

export const NO_POSITION_NOTE =
  'No position for this vehicle yet, so results aren’t narrowed to your area.';

export function placeEntryLabel(place: PlaceResult): string {
  return place.label || `${place.lat.toFixed(5)}, ${place.lon.toFixed(5)}`;
}

export function PlaceSearchField({
  onSelect,
  vesselPosition = null,
  search,
  debounceMs = 350,
  label = 'Find a place',
  placeholder = 'Address or place name',
  bare = false,
}: PlaceSearchFieldProps) {
  const ownClient = useRef<PlaceSearch | null>(null);
  const client = search ?? (ownClient.current ??= createPlaceSearch());
  const [text, setText] = useState('');
  const [state, setState] = useState<FieldState>({ kind: 'idle' });
  const [active, setActive] = useState(0);
  const [closed, setClosed] = useState(false);
  const seq = useRef(0);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const id = useId();
  const listId = `${id}-list`;
  const inputId = `${id}-input`;

  const stopWaiting = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stopWaiting, []);

  const clear = () => {
    stopWaiting();
    seq.current += 1;
    setState({ kind: 'idle' });
    setActive(0);
  };

  const onChange = (value: string) => {
    setText(value);
    setClosed(false);
    const query = normalizeQuery(value);
    if (query.length < PLACE_MIN_QUERY) {
      clear();
      return;
    }
    stopWaiting();
    const bias = vesselPosition ? { lat: vesselPosition.lat, lon: vesselPosition.lon } : null;
    timer.current = setTimeout(() => {
      timer.current = null;
      const mine = ++seq.current;
      setState({ kind: 'searching' });
      client(query, { bias }).then(
        (places) => {
          if (mine !== seq.current) return;
          setActive(0);
          setState(places.length > 0 ? { kind: 'results', places } : { kind: 'empty', query });
        },
        (e: unknown) => {
          if (mine !== seq.current) return;
          setState({ kind: 'failed', error: e instanceof Error ? e.message : String(e) });
        },
      );
    }, debounceMs);
  };

  const places = state.kind === 'results' && !closed ? state.places : [];
  const open = places.length > 0;

  const choose = (place: PlaceResult) => {
    onSelect(placeToWaypoint(place));
    setText('');
    clear();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape') {
      if (state.kind !== 'idle' && !closed) e.preventDefault();
      setClosed(true);
      return;
    }
    if (!open) return;
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((a) => (a + step + places.length) % places.length);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const place = places[active];
      if (place) choose(place);
    }
  };

  const optionId = (i: number) => `${id}-option-${i}`;
  const body = (
    <div className="place-search">
      <label htmlFor={inputId}>{label}</label>
      <input
        id={inputId}
        type="text"
        role="combobox"
        autoComplete="off"
        aria-autocomplete="list"
        aria-expanded={open}
        aria-controls={listId}
        aria-activedescendant={open ? optionId(active) : undefined}
        placeholder={placeholder}
        value={text}
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <ul id={listId} role="listbox" aria-label="Place suggestions" hidden={!open}>
        {places.map((place, i) => (
          <li
            key={place.id}
            id={optionId(i)}
            role="option"
            aria-selected={i === active}
            className={i === active ? 'active' : undefined}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => choose(place)}
          >
            <span className="place-label">{placeEntryLabel(place)}</span>
            {place.address && <span className="place-address">{place.address}</span>}
          </li>
        ))}
      </ul>
      {open && (
        <p className="place-attribution" title={PLACE_AVAILABILITY}>
          {PLACE_ATTRIBUTION}
        </p>
      )}
      {!closed && state.kind === 'searching' && (
        <p className="place-status" role="status">
          Searching…
        </p>
      )}
      {!closed && state.kind === 'empty' && (
        <div className="place-status" role="status">
          <p>No places matched “{state.query}”.</p>
          <p>{PLACE_COVERAGE}</p>
        </div>
      )}
      {!closed && state.kind === 'failed' && (
        <div className="place-status" role="alert">
          <p>Couldn’t reach the place lookup.</p>
          <p>{`This isn’t a result — nothing was searched. Check your connection and try again. (${state.error})`}</p>
        </div>
      )}
      {!bare && !vesselPosition && <p className="place-note">{NO_POSITION_NOTE}</p>}
    </div>
  );
  return bare ? body : <section className="card">{body}</section>;
}
