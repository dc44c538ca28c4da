// The form that makes a route from place names: a departure, up to ten stops and a destination.
import { useState } from 'react';
import { formatLatLon } from '../position';
import type { PlaceBias, PlaceSearch, PlaceWaypoint } from './placeSearch';
import { PlaceSearchField } from './PlaceSearchField';
import { newRouteId, type TripRoute } from './route';

export const MAX_STOPS = 10;
export const STOP_LIMIT =
  'That is the limit of 10 stops. Longer journeys are better as several routes grouped into a trip — each one keeps its own speed and departure.';
export const NEEDS_ENDS = 'A route needs somewhere to leave from and somewhere to go.';
export const NO_POSITION =
  'No position for this boat yet, so place results aren’t narrowed to your area.';
export const PATH_LATER =
  'The path between these places is worked out afterwards, from the charts, one leg at a time — and every stretch it is not sure about is marked. Nothing here is a course.';

export interface NewRouteFormProps {
  vesselPosition: PlaceBias | null;
  search: PlaceSearch;
  onCreate: (route: TripRoute) => void;
  onCancel: () => void;
}

const placeName = (p: PlaceWaypoint) => p.name || formatLatLon(p.lat, p.lon);

function EndField(props: {
  label: string;
  placeholder: string;
  place: PlaceWaypoint | null;
  onPlace: (p: PlaceWaypoint | null) => void;
  search: PlaceSearch;
  vesselPosition: PlaceBias | null;
}) {
  if (props.place) {
    return (
      <p>
        {`${props.label} · ${placeName(props.place)}`}{' '}
        <button type="button" onClick={() => props.onPlace(null)}>
          Change
        </button>
      </p>
    );
  }
  return (
    <PlaceSearchField
      bare
      label={props.label}
      placeholder={props.placeholder}
      search={props.search}
      vesselPosition={props.vesselPosition}
      onSelect={props.onPlace}
    />
  );
}

export function NewRouteForm({ vesselPosition, search, onCreate, onCancel }: NewRouteFormProps) {
  const [name, setName] = useState('');
  const [departure, setDeparture] = useState<PlaceWaypoint | null>(null);
  const [destination, setDestination] = useState<PlaceWaypoint | null>(null);
  const [stops, setStops] = useState<PlaceWaypoint[]>([]);
  const [adding, setAdding] = useState(false);
  const full = stops.length >= MAX_STOPS;
  const ready = departure !== null && destination !== null;

  const create = () => {
    if (!departure || !destination) return;
    onCreate({
      id: newRouteId(),
      name: name.trim(),
      waypoints: [departure, ...stops, destination].map((p) => ({
        id: newRouteId(),
        name: p.name,
        lat: p.lat,
        lon: p.lon,
        via: 'placed' as const,
      })),
      plannedSpeedKts: null,
      departAt: null,
      updatedAt: Date.now(),
    });
  };

  return (
    <section className="card new-route" aria-label="New route">
      <h2>New route</h2>
      <label style={{ display: 'block' }}>
        Name (optional)
        <input
          type="text"
          placeholder="Left blank, it is named after its two ends"
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <EndField
        label="Departure"
        placeholder="Where are you leaving from?"
        place={departure}
        onPlace={setDeparture}
        search={search}
        vesselPosition={vesselPosition}
      />
      {stops.map((stop, i) => (
        <p key={stop.id + i}>
          {`Stop ${i + 1} · ${placeName(stop)}`}{' '}
          <button type="button" onClick={() => setStops(stops.filter((_, j) => j !== i))}>
            Remove
          </button>
        </p>
      ))}
      {adding && !full ? (
        <div>
          <PlaceSearchField
            bare
            label={`Stop ${stops.length + 1}`}
            placeholder="Somewhere along the way"
            search={search}
            vesselPosition={vesselPosition}
            onSelect={(p) => {
              setStops([...stops, p]);
              setAdding(false);
            }}
          />
          <button type="button" onClick={() => setAdding(false)}>
            Cancel this stop
          </button>
        </div>
      ) : (
        <p>
          <button type="button" disabled={full} onClick={() => setAdding(true)}>
            + Add a stop
          </button>
          {full && <span className="muted">{` ${STOP_LIMIT}`}</span>}
        </p>
      )}
      <EndField
        label="Destination"
        placeholder="Where are you going?"
        place={destination}
        onPlace={setDestination}
        search={search}
        vesselPosition={vesselPosition}
      />
      {!ready && <p className="muted">{NEEDS_ENDS}</p>}
      <p>
        <button type="button" className="btn-primary" disabled={!ready} onClick={create}>
          Create route
        </button>
        <button type="button" className="btn-secondary" onClick={onCancel}>
          Cancel
        </button>
      </p>
      {!vesselPosition && <p className="muted">{NO_POSITION}</p>}
      <p className="muted">{PATH_LATER}</p>
    </section>
  );
}
