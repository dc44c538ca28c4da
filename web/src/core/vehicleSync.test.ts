// The sync's pushes and re-applies on a virtual clock, with the vehicle document's versions
// handed in as the listener would and every write held until the test lets it land: a version
// older than a local edit, arriving or re-checked while the edit's write is on its way or just
// landed, must not put the old value back; a newer change from elsewhere still arrives.
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { DocData } from './docs';
import { getItem, setItem } from './profileStorage';
import { setupProfile } from './testing/profileFixture';
import { scriptedScheduler, type ScriptedScheduler } from './testing/scriptedScheduler';
import { updateVehicleConfig } from './useCloudConfig';
import { saveVehiclesMap, switchVehicle } from './VehicleManager';
import { VehicleSync } from './vehicleSync';
import { dispatchSettingsUpdated } from './windowEvents';

vi.mock('./useCloudConfig', () => ({ updateVehicleConfig: vi.fn() }));

setupProfile();

const VID = 'v_heldpush1';
const UID = 'u_owner0001';
const HUB = { id: 'hub_standin01', type: 'network_device', hubRole: true };
const devices = (name: string) => JSON.stringify([{ ...HUB, name }]);

interface Write {
  values: DocData;
  land: () => void;
}

let writes: Write[];
let clock: ScriptedScheduler;
let sync: VehicleSync;

beforeEach(() => {
  writes = [];
  vi.mocked(updateVehicleConfig).mockImplementation(
    (_vid, values) =>
      new Promise<void>((resolve) => {
        writes.push({ values, land: resolve });
      }),
  );
  saveVehiclesMap({ [VID]: { id: VID, config: {} } });
  switchVehicle(VID);
  clock = scriptedScheduler();
  sync = new VehicleSync({ scheduler: clock.scheduler, onMessage: () => undefined });
  const stop = sync.start();
  sync.setUser({ uid: UID });
  sync.setUserConfig({});
  sync.setCloudVehicles([{ id: VID }], true);
  return stop;
});

const serverDoc = (fields: Record<string, string>): DocData => ({
  owner: UID,
  allowedUsers: [UID],
  ...fields,
});

/** A version of the document from the server. */
function version(fields: Record<string, string>, pending = false): void {
  sync.setVehicleDoc(VID, serverDoc(fields), pending);
}

function edit(key: string, value: string): void {
  setItem(key, value);
  dispatchSettingsUpdated();
}

const flush = () => new Promise((r) => setTimeout(r, 0));

/** Lands the oldest write held, and lets its answer reach the sync. */
async function land(): Promise<DocData> {
  const write = writes.shift();
  if (!write) throw new Error('no write is under way');
  write.land();
  await flush();
  return write.values;
}

/** Moves the clock just past the next 12 s check. */
const toNextCheck = () => clock.advance(12_000 - (clock.now() % 12_000));

describe('a local edit against older versions of the document', () => {
  beforeEach(() => {
    version({ lt_vessel_name: 'Dev Boat', lt_devices: devices('Stand-in hub') });
    expect(getItem('lt_devices')).toBe(devices('Stand-in hub'));
  });

  it('the device list: an older version at the check, while the write is held and after it lands, is not put back', async () => {
    edit('lt_devices', devices('Saloon Mac'));
    clock.advance(2000);
    expect(writes.map((w) => w.values.lt_devices)).toEqual([devices('Saloon Mac')]);
    // The write is held past the next check; a version from before it arrives meanwhile.
    version({ lt_vessel_name: 'Dev Boat', lt_devices: devices('Stand-in hub') });
    toNextCheck();
    expect(getItem('lt_devices')).toBe(devices('Saloon Mac'));
    await land();
    // Landed, but the listener has not passed the new version on yet: the next check holds the
    // old one.
    toNextCheck();
    expect(getItem('lt_devices')).toBe(devices('Saloon Mac'));
    version({ lt_vessel_name: 'Dev Boat', lt_devices: devices('Saloon Mac') });
    expect(getItem('lt_devices')).toBe(devices('Saloon Mac'));

    // Confirmed: a later change from another computer is applied.
    version({ lt_vessel_name: 'Dev Boat', lt_devices: devices('Wheelhouse') });
    expect(getItem('lt_devices')).toBe(devices('Wheelhouse'));
    expect(writes).toEqual([]);
  });

  it('a field typed key by key, with older versions arriving between the keys and the push held', async () => {
    const typed = 'Sea Breeze';
    for (let i = 1; i <= typed.length; i++) {
      edit('lt_vessel_name', typed.slice(0, i));
      clock.advance(12);
      if (i % 3 === 0) version({ lt_vessel_name: 'Dev Boat', lt_devices: devices('Stand-in hub') });
      if (i === 5) toNextCheck();
    }
    // The check above sent what was typed so far; its write is still held.
    clock.advance(2000);
    toNextCheck();
    expect(getItem('lt_vessel_name')).toBe(typed);
    version({ lt_vessel_name: 'Dev Boat', lt_devices: devices('Stand-in hub') });
    while (writes.length > 0) await land();
    toNextCheck();
    expect(getItem('lt_vessel_name')).toBe(typed);
    // The last push carried the whole name.
    expect(vi.mocked(updateVehicleConfig).mock.lastCall?.[1]).toMatchObject({
      lt_vessel_name: typed,
    });
  });

  it('a version from elsewhere that never holds the edit wins two checks after the write landed', async () => {
    edit('lt_vessel_name', 'Mine');
    clock.advance(2000);
    version({ lt_vessel_name: 'Theirs', lt_devices: devices('Stand-in hub') });
    await land();
    toNextCheck();
    expect(getItem('lt_vessel_name')).toBe('Mine');
    toNextCheck();
    expect(getItem('lt_vessel_name')).toBe('Theirs');
  });

  it('a refused write keeps nothing back: the document is applied at the next check', async () => {
    vi.mocked(updateVehicleConfig).mockRejectedValueOnce(
      new Error('Missing or insufficient permissions.'),
    );
    edit('lt_vessel_name', 'Refused');
    clock.advance(2000);
    await flush();
    toNextCheck();
    expect(getItem('lt_vessel_name')).toBe('Dev Boat');
  });
});
