// Page doubles for the root's tests: each counts its mounts and unmounts and says which props it
// got; the Fresh Water double also listens for the flood alarm, as the valve panels do.
import { useEffect } from 'react';
import { listenNative } from '../../bridge/linktapHttp';
import type { ViewPageProps } from '../pages';

export interface Counts {
  mounts: number;
  unmounts: number;
}

export const counts = new Map<string, Counts>();
export const floodAlarms = { heard: 0 };

export function resetDoubles(): void {
  counts.clear();
  floodAlarms.heard = 0;
}

function useCounted(name: string): void {
  useEffect(() => {
    const c = counts.get(name) ?? { mounts: 0, unmounts: 0 };
    counts.set(name, c);
    c.mounts += 1;
    return () => {
      c.unmounts += 1;
    };
  }, [name]);
}

export function viewDouble(name: string) {
  return function ViewDouble({ tab, onBack }: ViewPageProps) {
    useCounted(name);
    return (
      <section aria-label={name} data-tab={tab}>
        {name} page
        {onBack && (
          <button type="button" onClick={onBack}>
            back from {name}
          </button>
        )}
      </section>
    );
  };
}

export function sectionDouble(name: string) {
  return function SectionDouble() {
    useCounted(name);
    return <section aria-label={name}>{name} page</section>;
  };
}

export function FreshWaterDouble() {
  useCounted('water');
  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void listenNative('flood-alarm', () => {
      floodAlarms.heard += 1;
    }).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, []);
  return <section aria-label="water">water page</section>;
}
