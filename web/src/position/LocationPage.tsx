// The Location section: the location tile, the sharing card, the anchor card and the voyage
// list, in that order.
import type { ComponentType } from 'react';
import { LocationTile } from '../dashboard';
import { LocationShareCard } from '../friends';
import { VoyageHistoryCard } from '../voyage';
import { AnchorAlarmCard } from './AnchorAlarmCard';

const LOCATION_TILE: ComponentType | null = LocationTile;
const LOCATION_SHARING_CARD: ComponentType | null = LocationShareCard;
const VOYAGE_LIST: ComponentType | null = VoyageHistoryCard;

const SLOTS: readonly (ComponentType | null)[] = [
  LOCATION_TILE,
  LOCATION_SHARING_CARD,
  AnchorAlarmCard,
  VOYAGE_LIST,
];

export function LocationPage() {
  return <div className="stack">{SLOTS.map((Slot, i) => (Slot ? <Slot key={i} /> : null))}</div>;
}
