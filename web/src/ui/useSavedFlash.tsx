// A short "✓ Saved" after a setting is written at once, so the user sees it took; or, given a
// note, that note for the same while, styled as a success or a failure.
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { StatusLine } from './StatusLine';

export const SAVED_FLASH_TEXT = '✓ Saved';

export interface FlashNote {
  text: ReactNode;
  tone: 'ok' | 'error';
}

const SAVED_NOTE: FlashNote = { text: SAVED_FLASH_TEXT, tone: 'ok' };

export interface SavedFlash {
  /** The mark while it shows, else null. */
  flash: ReactNode;
  /** The note while it shows, else null, for callers that place it themselves. */
  note: FlashNote | null;
  /** Shows the note ("✓ Saved" by default) for the duration, again from the start. */
  mark: (note?: FlashNote) => void;
}

export function useSavedFlash(duration = 1800): SavedFlash {
  const [note, setNote] = useState<FlashNote | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const mark = useCallback(
    (shown: FlashNote = SAVED_NOTE) => {
      if (timer.current !== null) clearTimeout(timer.current);
      setNote(shown);
      timer.current = setTimeout(() => {
        timer.current = null;
        setNote(null);
      }, duration);
    },
    [duration],
  );

  const flash = note ? (
    <StatusLine inline tone={note.tone}>
      {note.text}
    </StatusLine>
  ) : null;
  return { flash, note, mark };
}
