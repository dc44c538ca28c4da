// Copies a route's share link; shown only when the route has one.
import { useEffect, useRef, useState } from 'react';
import type { TripRoute } from './route';
import { routeShareLink } from './shareLink';
import { tripAsRoute, tripTotals, type ResolvedTrip } from './tripLibrary';

const MESSAGE_MS = 6_000;

export const COPY_REFUSED = 'Could not copy the link — your browser refused clipboard access.';
export const TRIP_HOLES_NOTE =
  'It goes as one path — the stretches between routes travel with it, drawn straight, and nobody planned those.';

export interface ShareLinkButtonProps {
  route: TripRoute;
  label?: string;
  /** Added to "Link copied." */
  note?: string;
}

export function ShareLinkButton({ route, label = 'Share', note }: ShareLinkButtonProps) {
  const [message, setMessage] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const link = routeShareLink(route);
  if (link === null) return null;

  const show = (text: string) => {
    setMessage(text);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setMessage(''), MESSAGE_MS);
  };

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(link);
      show(note ? `Link copied. ${note}` : 'Link copied');
    } catch {
      show(COPY_REFUSED);
    }
  };

  return (
    <span className="share-link">
      <button onClick={() => void copy()}>{`🔗 ${label}`}</button>
      {message && (
        <span className="muted" role="status" style={{ marginLeft: 8 }}>
          {message}
        </span>
      )}
    </span>
  );
}

/** A trip's button: the trip as one route, with the note when it has holes. */
export function TripShareLinkButton({
  resolved,
  label,
}: {
  resolved: ResolvedTrip;
  label?: string;
}) {
  const note = tripTotals(resolved).hasHoles ? TRIP_HOLES_NOTE : undefined;
  return <ShareLinkButton route={tripAsRoute(resolved)} label={label} note={note} />;
}
