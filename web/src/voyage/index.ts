// The voyage recorder: what the app root and the Location page use of it.
export { useVoyageLog } from './useVoyageLog';
export { VoyageHistoryCard } from './VoyageHistoryCard';
