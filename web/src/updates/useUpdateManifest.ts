// The update requirement as the app root holds it: fetched once when the root mounts, and
// recomputed on every announced manifest.
import { useEffect, useState } from 'react';
import { onWindowEvent } from '../core/windowEvents';
import {
  builtVersion,
  fetchUpdateManifest,
  lastUpdateManifest,
  updateRequirement,
  type UpdateRequirement,
} from './manifest';

/** The requirement of the latest manifest, kept current; fetches nothing. */
export function useUpdateRequirement(): UpdateRequirement {
  const [requirement, setRequirement] = useState(() =>
    updateRequirement(lastUpdateManifest(), builtVersion()),
  );
  useEffect(
    () =>
      onWindowEvent('zorv_update_manifest', (manifest) =>
        setRequirement(updateRequirement(manifest, builtVersion())),
      ),
    [],
  );
  return requirement;
}

export function useUpdateManifest(): UpdateRequirement {
  const requirement = useUpdateRequirement();
  useEffect(() => {
    void fetchUpdateManifest();
  }, []);
  return requirement;
}
