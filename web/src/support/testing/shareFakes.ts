// The share sheet and the clipboard as a test sets them: jsdom has neither. What was copied is
// kept; both are gone after the test.
import { afterEach } from 'vitest';

export type ShareFake = 'resolves' | 'cancelled' | 'none';

export interface ShareFakes {
  /** The texts written to the clipboard. */
  copied: string[];
  set(share: ShareFake, clipboard: 'works' | 'refuses'): void;
}

function define(name: 'share' | 'clipboard', value: unknown): void {
  Object.defineProperty(navigator, name, { value, configurable: true, writable: true });
}

export function setupShareFakes(): ShareFakes {
  const fakes: ShareFakes = {
    copied: [],
    set(share, clipboard) {
      const cancel = Object.assign(new Error('Share canceled'), { name: 'AbortError' });
      define(
        'share',
        share === 'none'
          ? undefined
          : () => (share === 'resolves' ? Promise.resolve() : Promise.reject(cancel)),
      );
      define('clipboard', {
        writeText: (text: string) => {
          if (clipboard === 'refuses') return Promise.reject(new Error('NotAllowedError'));
          fakes.copied.push(text);
          return Promise.resolve();
        },
      });
    },
  };
  afterEach(() => {
    fakes.copied.length = 0;
    delete (navigator as { share?: unknown }).share;
    delete (navigator as { clipboard?: unknown }).clipboard;
  });
  return fakes;
}
