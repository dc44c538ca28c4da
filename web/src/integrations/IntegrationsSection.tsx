// The panel as the Notifications tab shows it: for the active vehicle, over the tab's
// destination store, managed by the owner and by holders of `manage_members`.
import { useEffect, useState } from 'react';
import { hasPermission } from '../core/configSync';
import { useMyRole } from '../core/useMyRole';
import { getActiveVehicleId } from '../core/VehicleManager';
import { onWindowEvent } from '../core/windowEvents';
import { useNotifyEndpoints } from '../notify/endpointStore';
import { IntegrationsPanel } from './IntegrationsPanel';

export function IntegrationsSection() {
  const [destinations, store] = useNotifyEndpoints();
  const mine = useMyRole();
  const [vid, setVid] = useState(getActiveVehicleId);
  useEffect(() => onWindowEvent('settings_updated', () => setVid(getActiveVehicleId())), []);
  return (
    <IntegrationsPanel
      vid={vid}
      destinations={destinations}
      onDestinationsChange={store}
      mayManage={hasPermission(mine, 'manage_members')}
    />
  );
}
