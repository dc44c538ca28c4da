// reportMeasurement over real HTTP against the cloud stand-in: signed with the vehicle's webhook
// secret as a member fetched it, no token sent.
import { beforeEach, describe, expect, it } from 'vitest';
import { removeItem, setItem } from '../core/profileStorage';
import { apiCalls, setupCloudStandIn, signIn, testbed } from '../core/testing/cloudStandIn';
import { setupProfile } from '../core/testing/profileFixture';
import { saveVehiclesMap, switchVehicle } from '../core/VehicleManager';
import { getWebhookSecret } from '../core/webhookSecret';
import { measurementFields, reportMeasurement } from './gpsSmart';

setupProfile();
setupCloudStandIn();

const VID = 'v_gpsrep001';
const DEVICE = 'tqm_gps_abc';
const EVENT = 'gps.measurement';

let secret = '';
beforeEach(async () => {
  const user = await signIn();
  await testbed.seedDoc(`vehicles/${VID}`, { allowedUsers: [user.uid] });
  saveVehiclesMap({ [VID]: { id: VID, config: {} } });
  switchVehicle(VID);
  secret = await getWebhookSecret();
  expect(secret).not.toBe('');
});

const shellyCalls = async () => apiCalls(await testbed.requests(), '/api/shelly');

describe('reportMeasurement', () => {
  it('sends vid, device, event, k and the fields in that order, without a token', async () => {
    const fields = measurementFields({ lat: 48.1173, lon: 11.5167, acc: 5.6 });
    expect(await reportMeasurement(DEVICE, EVENT, fields)).toBe(true);
    expect(await testbed.shellyReports()).toEqual([
      {
        vid: VID,
        device: DEVICE,
        event: EVENT,
        params: [
          ['lat', '48.117300'],
          ['lon', '11.516700'],
          ['acc', '6'],
        ],
        order: ['vid', 'device', 'event', 'k', 'lat', 'lon', 'acc'],
      },
    ]);
    const [call] = await shellyCalls();
    expect(call).toMatchObject({ method: 'GET', uid: null, status: 200 });
    expect(call?.query.k).toBe('<redacted>');
  });

  it('leaves acc out when the accuracy is unknown', async () => {
    expect(await reportMeasurement(DEVICE, EVENT, measurementFields({ lat: -1, lon: 2 }))).toBe(
      true,
    );
    const [report] = await testbed.shellyReports();
    expect(report?.order).toEqual(['vid', 'device', 'event', 'k', 'lat', 'lon']);
  });

  it.each<[string, () => Promise<void>, number]>([
    [
      'a wrong secret (403)',
      async () => {
        setItem('sh_webhook_secret', `${secret}x`);
      },
      403,
    ],
    [
      'a server error (500)',
      () => testbed.addFault({ match: { path: '/api/shelly' }, respond: { status: 500 } }),
      500,
    ],
  ])('is false for %s and never throws', async (_name, arrange, status) => {
    await arrange();
    expect(await reportMeasurement(DEVICE, EVENT, { lat: '1.000000' })).toBe(false);
    expect((await shellyCalls()).map((c) => c.status)).toEqual([status]);
    expect(await testbed.shellyReports()).toEqual([]);
  });

  it('is false without an active vehicle, and sends nothing', async () => {
    removeItem('lt_active_vehicle_id');
    expect(await reportMeasurement(DEVICE, EVENT, { lat: '1.000000' })).toBe(false);
    expect(await shellyCalls()).toEqual([]);
  });
});
