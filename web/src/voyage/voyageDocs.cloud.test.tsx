// Voyages against the Firestore emulator under the checked-in rules: what a start and an end
// write, the chunks of a long voyage, reading tracks back, deleting, and a start the rules
// refuse while recording goes on.
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { readFile } from 'node:fs/promises';
import { describe, expect, it } from 'vitest';
import { haversineM } from '../core/geo';
import { setItem } from '../core/profileStorage';
import { setupCloudStandIn, testbed } from '../core/testing/cloudStandIn';
import { setupFirebaseSession, signInNewUser, until } from '../core/testing/firebaseSession';
import { setupProfile } from '../core/testing/profileFixture';
import { saveDevices } from '../core/VehicleManager';
import { writeVehicleLocation } from '../position';
import { deleteVoyage, listVoyages, loadTrack } from './voyageDocs';
import { endVoyage, recordPosition, startVoyage, voyageWritesIdle } from './voyageRecorder';
import { readActiveVoyage, type VoyageFix } from './voyageState';
import { VoyageHistoryCard } from './VoyageHistoryCard';

setupProfile();
setupCloudStandIn();
setupFirebaseSession();

const VID = 'v_voyage001';
const T0 = Date.UTC(2026, 6, 1, 9, 0, 0);

async function memberVehicle(): Promise<string> {
  const user = await signInNewUser();
  await testbed.seedDoc(`vehicles/${VID}`, { owner: user.uid, allowedUsers: [user.uid] });
  setItem('lt_active_vehicle_id', VID);
  return user.uid;
}

const voyageDoc = (id: string) => testbed.readDoc(`vehicles/${VID}/voyages/${id}`);
const chunkDoc = (id: string, n: number) =>
  testbed.readDoc(`vehicles/${VID}/voyages/${id}/chunks/${n}`);

/** The i-th fix of the test's track: 5 s apart, wandering north-east. */
function fixAt(i: number): VoyageFix {
  return { ts: T0 + i * 5_000, lat: 43 + i * 1e-4, lon: 5 + Math.sin(i / 7) * 1e-3 };
}

/** The fix saved as the vessel's position and taken by the loop's step at its own time. */
function take(f: VoyageFix): boolean {
  writeVehicleLocation({ ...f, src: 'nmea' });
  return recordPosition(undefined, f.ts);
}

describe('start and end', () => {
  it.each([
    ['a saved position', { lat: -33.85, lon: 151.21 }],
    ['no saved position', null],
  ])('a start with %s writes the open voyage', async (_, at) => {
    const uid = await memberVehicle();
    if (at) writeVehicleLocation({ ...at, ts: T0, src: 'manual' });
    expect(await startVoyage('Harbour run', undefined, T0)).toBeNull();
    const id = readActiveVoyage()?.id ?? '';
    const lat = at?.lat ?? 0;
    const lon = at?.lon ?? 0;
    expect(await voyageDoc(id)).toMatchObject({
      name: 'Harbour run',
      startedAt: T0,
      endedAt: null,
      fixCount: 0,
      distanceM: 0,
      maxSpeedMps: 0,
      avgSpeedMps: 0,
      chunkCount: 0,
      startLat: lat,
      startLon: lon,
      endLat: lat,
      endLon: lon,
      allowedUsers: [uid],
    });
  });

  it('1,003 fixes end as chunks of 500, 500 and 3 and a summary from the read-back', async () => {
    await memberVehicle();
    await startVoyage('', undefined, T0);
    const id = readActiveVoyage()?.id ?? '';
    const track = Array.from({ length: 1_003 }, (_, i) => fixAt(i + 1));
    for (const f of track) expect(take(f)).toBe(true);
    expect(await endVoyage()).toBeNull();
    expect(readActiveVoyage()).toBeNull();

    const lengths = await Promise.all([0, 1, 2].map(async (n) => (await chunkDoc(id, n))?.fixes));
    expect(lengths.map((f) => (f as unknown[]).length)).toEqual([1_500, 1_500, 9]);
    const expected = track
      .slice(1)
      .reduce((sum, f, i) => sum + haversineM(track[i] as VoyageFix, f), 0);
    const doc = await voyageDoc(id);
    const first = track[0] as VoyageFix;
    const last = track[track.length - 1] as VoyageFix;
    expect(doc).toMatchObject({
      fixCount: 1_003,
      chunkCount: 3,
      startLat: first.lat,
      startLon: first.lon,
      endLat: last.lat,
      endLon: last.lon,
    });
    expect(typeof doc?.endedAt).toBe('number');
    expect(Math.abs((doc?.distanceM as number) - expected)).toBeLessThanOrEqual(0.5);
    expect(await loadTrack(VID, id)).toEqual(track);
  });

  it('an end right after a chunk closed writes no chunk and counts the closed ones', async () => {
    await memberVehicle();
    await startVoyage('Five hundred', undefined, T0);
    const id = readActiveVoyage()?.id ?? '';
    for (let i = 1; i <= 500; i++) take(fixAt(i));
    expect(readActiveVoyage()).toMatchObject({ chunkIndex: 1, chunkFixes: [] });
    expect(await endVoyage()).toBeNull();
    expect(await chunkDoc(id, 1)).toBeNull();
    expect(await voyageDoc(id)).toMatchObject({ chunkCount: 1, fixCount: 500 });
  });
});

describe('reading and deleting', () => {
  it('loads 12 chunks in number order, drops a fix off the globe, ignores a bad id, deletes all', async () => {
    await memberVehicle();
    const id = '1782896400000_abcdef';
    const base = `vehicles/${VID}/voyages/${id}`;
    await testbed.seedDoc(base, { name: 'Seeded', startedAt: T0, endedAt: T0 + 1 });
    await testbed.seedDoc(`vehicles/${VID}/voyages/123`, { name: 'Not a voyage' });
    const fixes = Array.from({ length: 12 }, (_, n) => fixAt(n));
    for (const [n, f] of fixes.entries()) {
      // Chunk 4 also holds a triple with latitude 95 and a broken tail.
      const extra = n === 4 ? [f.ts + 1, 95, 5, f.ts + 2, 43] : [];
      await testbed.seedDoc(`${base}/chunks/${n}`, { n, fixes: [f.ts, f.lat, f.lon, ...extra] });
    }
    expect(await loadTrack(VID, id)).toEqual(fixes);
    expect((await listVoyages(VID)).map((v) => [v.id, v.name, v.endedAt])).toEqual([
      [id, 'Seeded', T0 + 1],
    ]);

    await deleteVoyage(VID, id);
    expect(await testbed.readDoc(base)).toBeNull();
    for (let n = 0; n < 12; n++) expect(await testbed.readDoc(`${base}/chunks/${n}`)).toBeNull();
  });
});

describe('refused by the rules', () => {
  it('a start shows the refusal and fixes still accumulate here', async () => {
    await memberVehicle();
    saveDevices([
      {
        id: 'tqm_gps_cloud0001',
        type: 'gps_source',
        name: 'NMEA',
        enabled: true,
        gpsSource: 'nmea',
      },
    ]);
    const rules = await readFile(testbed.RULES_FILE, 'utf8');
    const from = rules.indexOf('match /voyages/{voyageId}');
    const member = "allow read, write: if signedIn() && vid != 'demo-vehicle' && vehicleMember();";
    const refusing =
      rules.slice(0, from) +
      rules
        .slice(from)
        .replace(member, 'allow read: if true;')
        .replace(member, 'allow read: if true;');
    expect(refusing.slice(from)).not.toContain(member);
    await testbed.reloadRules(refusing);
    try {
      render(<VoyageHistoryCard />);
      const card = within(screen.getByRole('region', { name: 'Voyage history' }));
      fireEvent.click(card.getByRole('button', { name: 'Start voyage' }));
      await until(
        () =>
          screen.queryByText(
            '⚠️ Could not start the voyage in the cloud — recording locally. (Missing or insufficient permissions.)',
          ) !== null,
        'the refusal on the card',
      );
      expect(card.getByText('Recording')).toBeInTheDocument();
      const startedAt = readActiveVoyage()?.startedAt ?? 0;
      act(() => {
        take({ ts: startedAt + 1_000, lat: 43, lon: 5 });
        take({ ts: startedAt + 5_000, lat: 43.001, lon: 5 });
      });
      expect(document.querySelector('[data-row="Fixes recorded"]')?.textContent).toBe('2');
      await voyageWritesIdle();
    } finally {
      await testbed.reloadRules();
    }
  });
});
