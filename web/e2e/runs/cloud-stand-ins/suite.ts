// The local deployment's stand-ins as the page reaches them from berthlark://localhost with its
// own fetch: an Auth emulator sign-up, the new user's own Firestore document over REST, and the
// cloud API's webhook secret call with the Bearer (a preflighted request whose 404 stays
// readable). The addresses are the front end's own deployment values, not the runner's.
//
// --e2e-args: {email, password}: a new account for this run. The runner checks the cloud
// stand-in's request log afterwards for the preflight and the GET.
import { resolveWorkerBase } from '../../../src/bridge/workerBase';
import { firebaseEmulators, firebaseWebConfig } from '../../../src/bridge/deployment';
import { args, equal, ok, same, test } from '../../harness';

const a = args<{ email: string; password: string }>();
const emulators = firebaseEmulators;
const firestore = emulators
  ? `http://${emulators.firestore.host}:${emulators.firestore.port}/v1/projects/${firebaseWebConfig.projectId}/databases/(default)/documents`
  : '';

let session: { idToken: string; localId: string } | null = null;
const bearer = () => ({ Authorization: `Bearer ${session?.idToken ?? ''}` });

test('the page runs at berthlark://localhost on the local deployment', () => {
  equal(`${location.protocol}//${location.host}`, 'berthlark://localhost', 'page origin');
  ok(emulators !== null, 'the deployment names no emulators');
});

test('a sign-up at the Auth emulator gives an ID token', async () => {
  const r = await fetch(
    `${emulators?.auth}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=${firebaseWebConfig.apiKey}`,
    {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: a.email, password: a.password, returnSecureToken: true }),
    },
  );
  equal(r.status, 200, `status (${await r.clone().text()})`);
  const body = (await r.json()) as { idToken?: string; localId?: string; email?: string };
  equal(body.email, a.email, 'email');
  ok(typeof body.localId === 'string' && body.localId.length > 0, 'no localId');
  ok(typeof body.idToken === 'string' && body.idToken.split('.').length === 3, 'no ID token');
  session = { idToken: body.idToken, localId: body.localId };
});

test('the user writes and reads back its own Firestore document over REST', async () => {
  ok(session, 'not signed up');
  const doc = `${firestore}/users/${session.localId}`;
  const fields = { lt_vessel_name: { stringValue: 'Stand-in check' } };
  const put = await fetch(doc, {
    method: 'PATCH',
    headers: { ...bearer(), 'Content-Type': 'application/json' },
    body: JSON.stringify({ fields }),
  });
  equal(put.status, 200, `PATCH status (${await put.clone().text()})`);
  const r = await fetch(doc, { headers: bearer() });
  equal(r.status, 200, `GET status (${await r.clone().text()})`);
  same(((await r.json()) as { fields?: unknown }).fields, fields, 'fields');
  // Someone else's document stays closed to this token.
  const other = await fetch(`${firestore}/users/someone-else`, { headers: bearer() });
  equal(other.status, 403, 'status of another user’s document');
});

test('GET /api/webhooksecret with the Bearer: an unknown vehicle is a readable 404', async () => {
  ok(session, 'not signed up');
  const r = await fetch(`${resolveWorkerBase()}/api/webhooksecret?vid=no-such-vehicle-e2e`, {
    headers: bearer(),
  });
  equal(r.status, 404, 'status');
  const body = (await r.json()) as { error?: unknown };
  equal(body.error, 'unknown vehicle', 'error');
});
