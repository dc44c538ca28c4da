// The Account view: what belongs to the account rather than to a vehicle, one column of cards.
import { useCloudConfig } from '../core/useCloudConfig';
import { AccountInfoCard } from './AccountInfoCard';
import { useVerifiedAltEmail } from './contact';
import { CrewMembershipCard } from './CrewMembershipCard';
import { DataAndTokensSection } from './DataAndTokensSection';
import { PasswordCard } from './PasswordCard';

export function AccountPage() {
  const { user, userConfig, cloudVehicles } = useCloudConfig(null);
  const verifiedAltEmail = useVerifiedAltEmail(user?.uid);
  return (
    <div className="account-page page-column">
      <h2>Account</h2>
      {user && <PasswordCard user={user} />}
      <AccountInfoCard user={user} userConfig={userConfig} verifiedAltEmail={verifiedAltEmail} />
      {user && (
        <CrewMembershipCard
          user={user}
          cloudVehicles={cloudVehicles}
          verifiedAltEmail={verifiedAltEmail}
        />
      )}
      <DataAndTokensSection signedIn={user !== null} />
    </div>
  );
}
