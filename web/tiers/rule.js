// The lint rule that holds the tiers of ./tiers.js: every import, re-export, lazy import and
// type import of a module under src/ is checked against the importer's tier; the stand-ins are
// reached as `testbed/…` from tests only.
import path from 'node:path';
import { isTestFile, refusal, SRC_DIR, TESTBED_DIR } from './tiers.js';

function inside(dir, file) {
  const rel = path.relative(dir, file);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

/** What is wrong with `importer` importing `source`, or null. */
export function importRefusal(importer, source) {
  if (source === 'testbed' || source.startsWith('testbed/')) {
    return isTestFile(importer) ? null : 'Only tests and their helpers reach the stand-ins.';
  }
  if (!source.startsWith('.')) return null;
  const target = path.resolve(path.dirname(importer), source);
  if (inside(TESTBED_DIR, target) && !inside(TESTBED_DIR, importer)) {
    return `Reach the stand-ins as 'testbed/${path.relative(TESTBED_DIR, target)}', not by a relative path.`;
  }
  if (!inside(SRC_DIR, importer)) return null;
  return refusal(importer, target);
}

const tierImports = {
  meta: {
    type: 'problem',
    docs: { description: 'A tier imports only from the tiers below it.' },
    schema: [],
  },
  create(context) {
    const importer = path.resolve(context.filename);
    const check = (node) => {
      if (!node || typeof node.value !== 'string') return;
      const why = importRefusal(importer, node.value);
      if (why) context.report({ node, message: why });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
      TSImportType: (node) => check(node.argument?.literal ?? node.argument),
      // A mocked module is a module the test depends on.
      'CallExpression[callee.object.name="vi"][callee.property.name=/^(mock|doMock|importActual)$/]':
        (node) => check(node.arguments[0]),
    };
  },
};

export default { rules: { imports: tierImports } };
