// The Support tab: the Software Updates card with its support half, then the Support card.
import { SupportUpdates } from '../updates';
import { SoftwareUpdatesLower } from './SoftwareUpdatesLower';
import { SupportCard, type SupportUser } from './SupportCard';

export function SupportTab({
  latestVersion,
  user = null,
}: {
  latestVersion: string | null;
  user?: SupportUser | null;
}) {
  return (
    <>
      <SupportUpdates latestVersion={latestVersion}>
        <SoftwareUpdatesLower uid={user?.uid ?? null} />
      </SupportUpdates>
      <SupportCard key={user?.uid ?? ''} user={user} />
    </>
  );
}
