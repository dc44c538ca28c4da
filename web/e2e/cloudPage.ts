// What in-page suites of the real program do with the run's cloud stand-ins besides signing in.

/** What `run.cloudArgs()` hands a suite: the dev account, its vehicle and the Firestore stand-in. */
export interface CloudArgs {
  email: string;
  password: string;
  uid: string;
  vid: string;
  firestore: string;
  projectId: string;
}

/** Merges text fields into the vehicle's document as its owner (past the rules), over REST. */
export async function seedVehicleDoc(
  a: Pick<CloudArgs, 'firestore' | 'projectId' | 'vid'>,
  fields: Record<string, string>,
): Promise<void> {
  const mask = Object.keys(fields)
    .map((f) => `updateMask.fieldPaths=${f}`)
    .join('&');
  const doc = `${a.firestore}/v1/projects/${a.projectId}/databases/(default)/documents/vehicles/${a.vid}`;
  const r = await fetch(`${doc}?${mask}`, {
    method: 'PATCH',
    headers: { Authorization: 'Bearer owner', 'Content-Type': 'application/json' },
    body: JSON.stringify({
      fields: Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, { stringValue: v }])),
    }),
  });
  if (!r.ok) throw new Error(`seeding ${a.vid}: HTTP ${r.status} ${await r.text()}`);
}
