// The photo road in the real program: a large picture drawn on the web view's canvas is made
// small by the program's own resizing, sent as the vessel's photo, and the profile then says so.
//
// --e2e-args: {email, password, uid, vid}: the seeded dev account and its vehicle.
// The program's own token source for the cloud calls comes with the auth module.
import '../../../src/core/auth';
import { signInWithPassword } from '../../../src/core/testing/passwordSignIn';
import { resizePhoto } from '../../../src/friends/photo';
import { loadVesselProfile, uploadVesselPhoto } from '../../../src/friends/vesselProfile';
import { args, equal, ok, same, takeOverPage, test } from '../../harness';

interface Args {
  email: string;
  password: string;
  uid: string;
  vid: string;
}

const a = args<Args>();

const violations: string[] = [];
document.addEventListener('securitypolicyviolation', (e) => {
  violations.push(`${e.violatedDirective} ${e.blockedURI}`);
});

/** A 4000 × 3000 PNG with something on it, made by the page's canvas. */
async function largePng(): Promise<File> {
  const canvas = document.createElement('canvas');
  canvas.width = 4000;
  canvas.height = 3000;
  const context = canvas.getContext('2d');
  ok(context, 'a 2D context');
  context.fillStyle = '#1e88e5';
  context.fillRect(0, 0, 4000, 3000);
  context.fillStyle = '#f59e0b';
  context.fillRect(1000, 750, 2000, 1500);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  ok(blob, 'the canvas encodes a PNG');
  return new File([blob], 'boat.png', { type: 'image/png' });
}

let picture: File;

test('the dev account signs in', async () => {
  await takeOverPage();
  localStorage.clear();
  equal(await signInWithPassword(a.email, a.password), a.uid, 'signed-in uid');
  picture = await largePng();
});

test('a 4000 × 3000 PNG becomes a 1200 × 900 JPEG', async () => {
  const resized = await resizePhoto(picture);
  const head = [...new Uint8Array(await resized.blob.slice(0, 3).arrayBuffer())];
  same(head, [0xff, 0xd8, 0xff], 'the first bytes');
  const decoded = await createImageBitmap(resized.blob);
  same([decoded.width, decoded.height], [1200, 900], 'the decoded size');
  ok(resized.blob.size <= 2_097_152, `at most 2 MiB (${resized.blob.size} bytes)`);
});

test('its upload answers 200 and the profile then has a photo', async () => {
  equal((await loadVesselProfile(a.vid)).hasPhoto, false, 'hasPhoto before');
  const sent = await uploadVesselPhoto(a.vid, picture);
  same(sent, { ok: true }, 'the upload');
  equal((await loadVesselProfile(a.vid)).hasPhoto, true, 'hasPhoto after');
});

test('no content security policy violation', () => {
  same(violations, [], 'violations');
});
