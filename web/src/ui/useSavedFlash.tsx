// A short "✓ Saved" after a setting is written at once, so the user sees it took.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { StatusLine } from './StatusLine';

export const SAVED_FLASH_TEXT = '✓ Saved';

export interface SavedFlash {
  /** The mark while it shows, else null. */
  flash: ReactNode;
  /** Shows the mark for the duration (again from the start when already showing). */
  mark: () => void;
}

export function useSavedFlash(duration = 1800): SavedFlash {
  const [shown, setShown] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const mark = useCallback(() => {
    if (timer.current !== null) clearTimeout(timer.current);
    setShown(true);
    timer.current = setTimeout(() => {
      timer.current = null;
      setShown(false);
    }, duration);
  }, [duration]);

  const flash = shown ? (
    <StatusLine inline tone="ok">
      {SAVED_FLASH_TEXT}
    </StatusLine>
  ) : null;
  return { flash, mark };
}
