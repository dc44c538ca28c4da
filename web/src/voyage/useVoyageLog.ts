// The voyage recorder's loop: at mount and on every settings_updated (every saved position
// sends one) the saved position joins the voyage being recorded.
import { useEffect } from 'react';
import { onWindowEvent } from '../core/windowEvents';
import { CLOUD_VOYAGES, recordPosition, type VoyageCloud } from './voyageRecorder';

export function useVoyageLog(cloud: VoyageCloud = CLOUD_VOYAGES): void {
  useEffect(() => {
    const step = () => {
      try {
        recordPosition(cloud);
      } catch {
        // An unreadable profile takes nothing; the next update tries again.
      }
    };
    step();
    return onWindowEvent('settings_updated', step);
  }, [cloud]);
}
