// The front end's tiers: which folder of src/ belongs to which tier, and what a tier may import.
// The lint rule (./rule.js) and the import-graph listing (./graph.js) both read this table, so a
// new folder is placed in one line here.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const SRC_DIR = path.join(WEB_DIR, 'src');
export const TESTBED_DIR = path.resolve(WEB_DIR, '..', 'testbed');

/**
 * Lowest first. `folders` are the top-level folders of src/ (`.` stands for the files directly
 * in src/); `uses` lists the tiers a module of this tier may import besides its own.
 */
export const TIERS = [
  { name: 'platform', folders: ['bridge'], uses: [] },
  { name: 'services', folders: ['core', 'hub', 'alarms', 'notify'], uses: ['platform'] },
  // Shared components and the theme: presentation only, so every feature and the app can use
  // them and they depend on no product code.
  { name: 'ui', folders: ['ui'], uses: [] },
  {
    name: 'features',
    folders: [
      'account',
      'settings',
      'devices',
      'valve',
      'shelly',
      'crew',
      'router',
      'agent',
      'position',
      'cameras',
      'anchor',
      'map',
      'voyage',
      'planner',
      'social',
      'friends',
      'messaging',
      'alerts',
      'dashboard',
      'demo',
      'updates',
      'support',
      'integrations',
      'hubService',
    ],
    uses: ['platform', 'services', 'ui'],
  },
  { name: 'app', folders: ['app', '.'], uses: ['platform', 'services', 'ui', 'features'] },
  // Shared test doubles (fake audio, notifications, storage); only tests import them.
  { name: 'test support', folders: ['test'], uses: ['platform', 'services', 'ui'] },
];

const TIER_OF_FOLDER = new Map(TIERS.flatMap((tier) => tier.folders.map((f) => [f, tier])));

/** The top-level folder of src/ that holds `file` (`.` for src/ itself), or null outside src/. */
export function folderOf(file) {
  const rel = path.relative(SRC_DIR, file);
  if (rel === '' || rel.startsWith('..') || path.isAbsolute(rel)) return null;
  const parts = rel.split(path.sep);
  if (parts.length > 1) return parts[0];
  // An import may name a folder itself (its index).
  return fs.existsSync(file) && fs.statSync(file).isDirectory() ? parts[0] : '.';
}

export function tierOf(file) {
  const folder = folderOf(file);
  return folder === null ? null : (TIER_OF_FOLDER.get(folder) ?? null);
}

/** Tests and the helpers in `testing/` folders. */
export function isTestFile(file) {
  const rel = path.relative(SRC_DIR, file).split(path.sep);
  // web/e2e holds the runs of the real program and their runner: tests, every file of them.
  if (rel[0] === '..' && rel[1] === 'e2e') return true;
  return /\.test\.tsx?$/.test(file) || rel.includes('testing') || rel[0] === 'test';
}

/** Whether `target` (a path without extension or with one) is the feature folder's index. */
function isFeatureIndex(target) {
  const rel = path.relative(SRC_DIR, target).split(path.sep);
  if (rel.length === 1) return true;
  return rel.length === 2 && /^index(\.tsx?)?$/.test(rel[1]);
}

/**
 * Why `importer` may not import `target` (both absolute paths inside src/), or null when it may.
 * `target` may lack its extension, as an import names it.
 */
export function refusal(importer, target) {
  const from = tierOf(importer);
  const to = tierOf(target);
  const fromFolder = folderOf(importer);
  const toFolder = folderOf(target);
  if (toFolder === null || fromFolder === null) return null;
  if (!from) return `src/${fromFolder}/ is in no tier; place it in web/tiers/tiers.js.`;
  if (!to) return `src/${toFolder}/ is in no tier; place it in web/tiers/tiers.js.`;
  if (to.name === 'test support') {
    return isTestFile(importer) ? null : 'Only tests and their helpers use src/test/.';
  }
  if (from === to) {
    if (from.name !== 'features' || fromFolder === toFolder || isFeatureIndex(target)) return null;
    // A feature's test doubles (the map engine's fake) serve the tests of the features using it.
    if (isTestFile(importer) && isTestFile(target)) return null;
    return `Import another feature through its index: '../${toFolder}', not a file inside it.`;
  }
  if (from.uses.includes(to.name)) return null;
  return `The ${from.name} tier (src/${fromFolder}/) may not import the ${to.name} tier (src/${toFolder}/); move the shared piece down.`;
}
